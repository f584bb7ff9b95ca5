#include "project/open_progress_dialog.h"

#include <chrono>

#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "editor/row_builder.h"

namespace {

// Each part of the work is this long, so the dialog answers the user
// (Cancel, a move) within about as long.
constexpr std::chrono::milliseconds kPart(50);

}  // namespace

OpenProgressDialog::OpenProgressDialog(wxWindow* parent, RowBuilder& builder)
    : wxDialog(parent, wxID_ANY, wxT("Opening file")), m_builder(builder)
{
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    m_text = new wxStaticText(this, wxID_ANY, wxEmptyString);
    sizer->Add(m_text, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);
    m_gauge = new wxGauge(this, wxID_ANY, int(builder.Total()), wxDefaultPosition, wxSize(300, -1),
                          wxGA_HORIZONTAL | wxGA_SMOOTH);
    sizer->Add(m_gauge, 0, wxEXPAND | wxALL, 10);
    // Cancel ends the dialog with wxID_CANCEL, as Escape and the close box do.
    sizer->Add(new wxButton(this, wxID_CANCEL), 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, 10);
    ShowProgress();
    SetSizerAndFit(sizer);
    CentreOnParent();
    Bind(wxEVT_IDLE, &OpenProgressDialog::OnIdle, this);
}

bool OpenProgressDialog::BuildPart()
{
    const bool done = m_builder.BuildUntil(std::chrono::steady_clock::now() + kPart);
    ShowProgress();
    return done;
}

void OpenProgressDialog::OnIdle(wxIdleEvent& /*event*/)
{
    // Part after part, handing the user's input and the drawing to the
    // toolkit in between, until every row is built or the user cancelled;
    // going back to the loop between parts would wait for the next idle
    // time each time.
    while (IsModal()) {
        if (BuildPart()) {
            EndModal(wxID_OK);
            return;
        }
        wxEventLoopBase::GetActive()->YieldFor(wxEVT_CATEGORY_UI | wxEVT_CATEGORY_USER_INPUT);
    }
}

void OpenProgressDialog::ShowProgress()
{
    m_gauge->SetValue(int(m_builder.Built()));
    m_text->SetLabel(wxString::Format(wxT("Building the steps: %zu of %zu"), m_builder.Built(), m_builder.Total()));
}
