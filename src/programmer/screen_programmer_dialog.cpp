#include "programmer/screen_programmer_dialog.h"

#include <wx/button.h>
#include <wx/config.h>
#include <wx/font.h>
#include <wx/gauge.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "app/config_store.h"
#include "programmer/line_code.h"
#include "programmer/programmer_window.h"
#include "programmer/screen_awake.h"
#include "programmer/screen_programmer.h"
#include "programmer/screen_programmer_thread.h"
#include "programmer/screen_programmer_x11.h"

namespace {

// The Start/Stop button's window id; the event table routes it.
constexpr wxWindowID kStartStopId = 0;

// Lines kept for the reason under the status: the toolkit wraps a label at
// its width, and the longest reason takes two lines. Always there, so the
// panel never moves or changes size.
constexpr int kReasonLines = 2;

// Where the desktop portal's token for the user's choice of monitor is
// kept: in the configuration store, beside the main window's geometry.
const wxString kScreenCastTokenKey = wxT("/HalvetControls/7316/ScreenCastToken");

// Under the status line while the screen cannot be read back.
const wxString kServerOnlyNote = wxT("Timing was checked at the display server only");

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
    // Its lines are always there, so the panel never moves or changes size
    // under the transmitter.
    m_reasonText = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                    wxALIGN_CENTRE | wxST_NO_AUTORESIZE);
    m_reasonText->SetMinSize(wxSize(-1, kReasonLines * m_reasonText->GetCharHeight()));
    m_dialogSizer->Add(m_reasonText, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);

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

    // Runs idle for the life of the dialog; the destructor ends it. Where
    // the system refuses a thread, the command says so and shows nothing.
    m_thread = std::make_unique<ScreenProgrammerThread>(static_cast<TransmitterView*>(this));
    // The toolkit's own log of a refusal would be a second box.
    wxLogNull noLog;
    if (m_thread->Create() != wxTHREAD_NO_ERROR) {
        // Never started: nothing to end.
        m_thread.reset();
        return;
    }
    {
        const QuietStore quiet;
        m_thread->SetScreenCastToken(ConfigStore()->Read(kScreenCastTokenKey, wxString()).utf8_string());
    }
    m_threadRuns = m_thread->Run() == wxTHREAD_NO_ERROR;

    m_windowWatch = std::make_unique<WindowWatch>(
        this, WindowWatch::Calls{[this] { m_thread->PanelShown(); }, [this] { OnWindowHidden(); },
                                 [this] { OnFocusLost(); }});
}

ScreenProgrammerDialog::~ScreenProgrammerDialog()
{
    // The worker draws into the panel's window and posts its reports to
    // this dialog's queue, so it must have ended before the windows are
    // destroyed. Asked to end, it leaves its waits at once; Delete waits
    // for it (and cleans up a thread that was created but never ran).
    // Reports still queued are dropped with the dialog and never run.
    m_windowWatch.reset();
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
    // As the button says: a transfer whose end is still on its way to the
    // dialog is stopped, not started again.
    if (m_sending) {
        StopSending();
    } else {
        StartSending();
    }
}

void ScreenProgrammerDialog::StartSending()
{
    if (!m_threadRuns) {
        return;
    }
    ShowFailureReason(m_serverOnly ? kServerOnlyNote : wxString());
    m_screenAwake->Hold();
    m_thread->StartTransmission();
    m_shownTransmission = m_thread->Transmission();
    m_sending = true;
    m_endShown = false;
    if (m_thread->GetCheck() == TransmissionSequence::Check::ServerOnly) {
        ShowFailureReason(kServerOnlyNote);
    }
}

void ScreenProgrammerDialog::StopSending()
{
    if (!m_thread->IsRunning()) {
        return;  // it has ended already; its end is on the way to the dialog
    }
    const bool toRest = m_thread->StopTransmission();
    m_sending = false;
    if (toRest) {
        m_screenAwake->Release();
    }
    // Otherwise the last bit is on the screen: its closing flip still comes,
    // and the end shows when it has.
}

void ScreenProgrammerDialog::OnWindowHidden()
{
    if (m_thread->WindowHidden()) {
        ShowEnd(m_shownTransmission, m_thread->End());
    }
}

void ScreenProgrammerDialog::OnFocusLost()
{
    if (m_thread->FocusLost()) {
        ShowEnd(m_shownTransmission, m_thread->End());
    }
}

void ScreenProgrammerDialog::KeepScreenCastToken(const std::string& token)
{
    // Written with the window geometry when the main window closes.
    const QuietStore quiet;
    ConfigStore()->Write(kScreenCastTokenKey, wxString::FromUTF8(token));
}

void ScreenProgrammerDialog::SetStatus(const std::string& status)
{
    m_statusText->SetLabel(wxString::FromUTF8(status));
    m_dialogSizer->Layout();
}

void ScreenProgrammerDialog::SetGauge(int value)
{
    m_gauge->SetValue(value);
}

void ScreenProgrammerDialog::SetButtonLabel(const std::string& label)
{
    m_buttonStartStop->SetLabel(wxString::FromUTF8(label));
}

void ScreenProgrammerDialog::ShowSection(unsigned transmission, const TransmissionSequence::Section& section)
{
    if (transmission != m_shownTransmission || !m_sending) {
        return;  // stopped, ended or replaced: the gauge keeps its value
    }
    if (section.serverOnly) {
        ShowFailureReason(kServerOnlyNote);
    }
    if (section.countdown > 0) {
        // The panel and the gauge are left alone.
        SetStatus(wxString::Format("Starting in...%d", section.countdown).utf8_string());
    }
    if (section.programming) {
        SetStatus("Programming...");
    }
    if (section.gauge >= 0) {
        m_gauge->SetValue(section.gauge);
    }
}

void ScreenProgrammerDialog::ShowEnd(unsigned transmission, const TransferEnd& end)
{
    using State = TransmissionSequence::State;
    if (transmission != m_shownTransmission || m_endShown || (end.state != State::Done && end.state != State::Failed)) {
        return;
    }
    m_endShown = true;
    m_sending = false;
    m_buttonStartStop->SetLabel(wxT("Start"));
    m_gauge->SetValue(end.progress);
    if (end.state == State::Failed) {
        SetStatus("Programming...Failed");
        ShowFailureReason(wxString::FromUTF8(end.reason));
        // Whatever the failed flip left up, the panel rests; the next Start
        // sends again from the countdown.
        m_screen->PaintRest();
    } else {
        // A note on how it was checked stays under Done.
        SetStatus("Programming...Done");
    }
    m_screenAwake->Release();
}

void ScreenProgrammerDialog::ShowScreenAccess(TransmissionSequence::ScreenAccess access)
{
    // Where nothing shows what the screen shows, the user learns it before
    // Start, not after a transfer.
    m_serverOnly = access == TransmissionSequence::ScreenAccess::None;
    if (m_serverOnly && !m_sending) {
        ShowFailureReason(kServerOnlyNote);
    }
}

void ScreenProgrammerDialog::PaintRest()
{
    m_screen->PaintRest();
}

void ScreenProgrammerDialog::Post(std::function<void(TransmitterView&)> report)
{
    CallAfter([this, report = std::move(report)] { report(*this); });
}
