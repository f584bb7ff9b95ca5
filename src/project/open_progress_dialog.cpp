#include "project/open_progress_dialog.h"

#include <chrono>
#include <utility>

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

OpenProgressDialog::OpenProgressDialog(wxWindow* parent, RowBuilder& builder, std::function<void()> layOut)
    : wxDialog(parent, wxID_ANY, wxT("Opening file")), m_builder(builder), m_layOut(std::move(layOut))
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
    if (!m_builder.Done()) {
        m_builder.BuildUntil(std::chrono::steady_clock::now() + kPart);
        ShowProgress();
        // The label says what comes next before it starts.
        return false;
    }
    if (!m_laidOut) {
        m_laidOut = true;
        m_builder.Finish();
        m_layOut();
    }
    return true;
}

void OpenProgressDialog::OnIdle(wxIdleEvent& /*event*/)
{
    // Part after part, handing the user's input and the drawing to the
    // toolkit in between, until every row is built and laid out or the user
    // cancelled; going back to the loop between parts would wait for the
    // next idle time each time. What the user did during the last part (a
    // Cancel while the rows were laid out) is handled before the end.
    while (IsModal()) {
        const bool done = BuildPart();
        wxEventLoopBase::GetActive()->YieldFor(wxEVT_CATEGORY_UI | wxEVT_CATEGORY_USER_INPUT);
        if (done && IsModal()) {
            EndModal(wxID_OK);
            return;
        }
    }
}

void OpenProgressDialog::ShowProgress()
{
    m_gauge->SetValue(int(m_builder.Built()));
    if (m_builder.Done()) {
        m_text->SetLabel(wxString::Format(wxT("Showing the %zu steps"), m_builder.Total()));
    } else {
        m_text->SetLabel(wxString::Format(wxT("Building the steps: %zu of %zu"), m_builder.Built(), m_builder.Total()));
    }
}
