#include "programmer/screen_programmer_dialog.h"

#include <wx/button.h>
#include <wx/font.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "programmer/line_code.h"
#include "programmer/screen_awake.h"
#include "programmer/screen_programmer.h"
#include "programmer/screen_programmer_thread.h"
#include "programmer/screen_programmer_x11.h"

namespace {

// The Start/Stop button's window id; the event table routes it.
constexpr wxWindowID kStartStopId = 0;

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(ScreenProgrammerDialog, wxDialog)
    EVT_BUTTON(kStartStopId, ScreenProgrammerDialog::OnStartStop)
wxEND_EVENT_TABLE()
// clang-format on

ScreenProgrammerDialog::ScreenProgrammerDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, wxString::FromUTF8(kScreenProgrammerTitle), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE)
{
    SetSize(375, 275);

    m_dialogSizer = new wxBoxSizer(wxVERTICAL);

    m_statusText =
        new wxStaticText(this, wxID_ANY, wxT("Ready to program"), wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE);
    m_statusText->SetFont(
        wxFont(14, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false, wxEmptyString));
    m_dialogSizer->Add(m_statusText, 0, wxALIGN_CENTER, 0);

    // Why the last transfer failed, or how it was checked; empty otherwise.
    // Its line is always there, so the panel never moves or changes size
    // under the transmitter.
    m_reasonText = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                    wxALIGN_CENTRE | wxST_NO_AUTORESIZE);
    m_reasonText->SetMinSize(wxSize(-1, m_reasonText->GetCharHeight()));
    m_dialogSizer->Add(m_reasonText, 0, wxEXPAND, 0);

    m_gauge = new wxGauge(this, wxID_ANY, 100, wxDefaultPosition, wxDefaultSize, wxGA_HORIZONTAL | wxGA_SMOOTH);
    m_dialogSizer->Add(m_gauge, 0, wxEXPAND | wxALL, 10);
    m_gauge->SetValue(0);

    m_screen = new ScreenProgrammer(this);
    m_dialogSizer->Add(m_screen, 1, wxEXPAND | wxALL, 5);

    wxBoxSizer* buttonRow = new wxBoxSizer(wxHORIZONTAL);
    m_buttonStartStop = new wxButton(this, kStartStopId, wxT("Start"), wxDefaultPosition, wxDefaultSize, 0);
    buttonRow->Add(m_buttonStartStop, 0, wxALL, 5);
    // Takes up the free width, which puts Exit at the right edge.
    buttonRow->Add(new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0), 1, wxEXPAND,
                   0);
    // No wxALIGN_RIGHT: in a horizontal row it has no effect, and the toolkit
    // asserts on flags without effect.
    buttonRow->Add(new wxButton(this, wxID_OK, wxT("Exit"), wxDefaultPosition, wxDefaultSize, 0), 0, wxALL, 5);
    m_dialogSizer->Add(buttonRow, 0, wxEXPAND, 0);

    SetSizer(m_dialogSizer, true);
    Layout();

    m_screenAwake = std::make_unique<ScreenAwake>("Halvet", "Programming the controller through the screen");

    // Runs idle for the life of the dialog; the destructor ends it.
    m_thread = std::make_unique<ScreenProgrammerThread>(this);
    m_thread->Create();
    m_thread->Run();

    m_hiddenWatch = std::make_unique<HiddenWatch>(this, [this] { m_thread->WindowHidden(); });
}

ScreenProgrammerDialog::~ScreenProgrammerDialog()
{
    // The worker draws into the panel's window and its reports use the
    // controls, so it must have ended before they are destroyed. Asked to
    // end, it leaves its sleep at once; Delete waits for it. Reports still
    // queued for the GUI thread are dropped with the dialog and touch
    // nothing.
    m_hiddenWatch.reset();
    if (m_thread) {
        m_thread->AskToEnd();
        m_thread->Delete();
        m_thread.reset();
    }
    // Gives back a request to keep the screen awake, whatever state the
    // transfer was left in.
    m_screenAwake.reset();
}

void ScreenProgrammerDialog::SetProgramImage(const std::vector<std::uint8_t>& image)
{
    m_image = image;
    m_gauge->SetRange(int(kPhasesPerByte * m_image.size()));
}

void ScreenProgrammerDialog::ShowFailureReason(const wxString& reason)
{
    m_reasonText->SetLabel(reason);
}

void ScreenProgrammerDialog::OnStartStop(wxCommandEvent& /*event*/)
{
    if (m_thread->IsRunning()) {
        m_thread->StopTransmission();
    } else {
        m_thread->StartTransmission();
    }
}
