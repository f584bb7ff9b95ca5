#include "desktop/programmer_session.h"

#include <signal.h>

#include <cstdio>

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/stattext.h>

#include "common/hex.h"
#include "common/x11_pixels.h"
#include "desktop/desktop.h"
#include "driver/access.h"
#include "driver/driver.h"
#include "programmer/line_code.h"
#include "programmer/screen_programmer.h"
#include "programmer/screen_programmer_dialog.h"

// Last, and Xlib's macros that clash with C++ names dropped again.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#undef Bool
#undef None
#undef Status

namespace desktop {

namespace {

// How often the script looks: often enough to see every status, seldom
// enough to leave the modal loop to the transmitter.
constexpr int kTickMs = 20;
// halvet-rx looks for the window and the rest picture on the screen.
constexpr int kReceiverFindsPanelMs = 20000;
// After Done it watches the panel rest, then reports.
constexpr int kReceiverReportsMs = 30000;
// Whether the X server's saver is on is asked every this many ticks.
constexpr unsigned kSaverLookTicks = 25;

// The reason line under "Programming...Failed", which only the dialog
// itself sets.
struct ReasonAccess : ScreenProgrammerDialog {
    static wxStaticText* Reason(ScreenProgrammerDialog* d) { return d->*(&ReasonAccess::m_reasonText); }
};

XDisplay* ToolkitDisplay()
{
    return gdk_x11_display_get_xdisplay(gdk_display_get_default());
}

// The dialog's top-level X window.
XWindow DialogWindow(ScreenProgrammerDialog* dialog)
{
    GdkWindow* window = gtk_widget_get_window(static_cast<GtkWidget*>(dialog->GetHandle()));
    return window != nullptr ? gdk_x11_window_get_xid(window) : 0;
}

bool ScreenLight(const wxPoint& point)
{
    const std::optional<RgbPixels> pixel = ReadScreenPixels(ToolkitDisplay(), point.x, point.y, 1, 1);
    return pixel && pixel->Brightness(0, 0) >= 0.5;
}

// The rest picture on the screen: the panel's left half dark, its right light.
bool RestPictureShown(ScreenProgrammerDialog* dialog)
{
    ScreenProgrammer* panel = driver::DialogAccess::Screen(dialog);
    if (!dialog->IsShownOnScreen()) {
        return false;
    }
    const wxSize size = panel->GetSize();
    const wxPoint origin = panel->GetScreenPosition();
    const int y = origin.y + size.GetHeight() / 2;
    return !ScreenLight(wxPoint(origin.x + size.GetWidth() / 4, y)) &&
           ScreenLight(wxPoint(origin.x + size.GetWidth() * 3 / 4, y));
}

bool Ended(ScreenProgrammerDialog* dialog, const std::string& status)
{
    return (status == kDone || status == kFailed || status == kStopped) &&
           driver::DialogAccess::StartStop(dialog)->GetLabel() == wxT("Start");
}

// halvet-rx's exit status when it could not see all of a transfer.
constexpr int kReceiverNotJudged = 4;

}  // namespace

bool Attempt::ReceivedExactly() const
{
    return receiver && (*receiver == 0 || *receiver == kReceiverNotJudged) &&
           receiverOutput.find("\nexpected bytes: all ") != std::string::npos &&
           receiverOutput.find(", 0 outside,") != std::string::npos &&
           receiverOutput.find("\nafter the last byte: 0 flips") != std::string::npos;
}

// Launches halvet-rx, waits until it watches, presses Start, waits for the
// end of the transfer and for the receiver's verdict; sends again when the
// machine's load or the receiver's own pauses spoiled an attempt.
class ProgrammerSession::SendWholeStep {
public:
    SendWholeStep(ProgrammerSession& session, std::vector<std::uint8_t> image, int attempts)
        : m_session(session), m_image(std::move(image)), m_attemptsLeft(attempts)
    {
    }

    bool Tick(ScreenProgrammerDialog* dialog)
    {
        switch (m_phase) {
            case Phase::Launch:
                return Launch();
            case Phase::Watching:
                return Watching(dialog);
            case Phase::Sending:
                return Sending(dialog);
            case Phase::Reporting:
                return Reporting();
        }
        return true;
    }

    // How long the whole step may take.
    int TimeoutMs() const
    {
        const int perAttempt = int(NominalTransmissionMs(m_image)) + kReceiverFindsPanelMs + kReceiverReportsMs;
        return m_attemptsLeft * perAttempt;
    }

private:
    enum class Phase { Launch, Watching, Sending, Reporting };

    bool Launch()
    {
        --m_attemptsLeft;
        ++m_attempt;
        driver::ChildProcess::Options options;
        const int timeoutS = int(NominalTransmissionMs(m_image) / 1000) + 60;
        // Through desktop_load, so that it ends with this process whichever
        // way that ends.
        options.args = {HALVET_DESKTOP_LOAD, "run",       m_session.m_receiverTool, "--expect",
                        HexBytes(m_image),   "--timeout", std::to_string(timeoutS)};
        options.outputPath = m_session.m_workDir + "/halvet-rx-" + std::to_string(m_attempt) + ".txt";
        // The user holds the controller to the screen after pressing
        // Program: input, as far as the saver knows.
        ResetIdle(ToolkitDisplay());
        m_receiver = std::make_unique<driver::ChildProcess>(options);
        if (!m_receiver->Started()) {
            m_session.Fail("halvet-rx did not start");
            return true;
        }
        Enter(Phase::Watching);
        return false;
    }

    bool Watching(ScreenProgrammerDialog* dialog)
    {
        if (m_receiver->Output().find("halvet-rx: watching") != std::string::npos) {
            m_session.Log("attempt " + std::to_string(m_attempt) + ": " + FirstLine(m_receiver->Output()));
            m_session.PressStartNow(dialog);
            Enter(Phase::Sending);
            return false;
        }
        if (m_receiver->Wait(0).has_value() || Elapsed() > kReceiverFindsPanelMs) {
            m_session.Fail("halvet-rx did not find the panel on the screen:\n" + m_receiver->Output());
            return true;
        }
        return false;
    }

    bool Sending(ScreenProgrammerDialog* dialog)
    {
        Attempt& attempt = m_session.m_attempts.back();
        // A round trip on the toolkit's connection: not at every tick, so as
        // not to hold up the transmitter's hand-overs. A saver that comes on
        // stays on.
        if (++m_ticks % kSaverLookTicks == 0) {
            attempt.saverCameOn = attempt.saverCameOn || SaverIsOn(ToolkitDisplay());
        }
        if (!Ended(dialog, m_session.Status())) {
            return false;
        }
        m_session.CloseAttempt(dialog);
        if (attempt.end != kDone) {
            // Nothing whole is coming: the receiver reports what it saw now.
            kill(m_receiver->Pid(), SIGINT);
        }
        Enter(Phase::Reporting);
        return false;
    }

    bool Reporting()
    {
        const std::optional<int> status = m_receiver->Wait(0);
        if (!status && Elapsed() < kReceiverReportsMs) {
            return false;
        }
        Attempt& attempt = m_session.m_attempts.back();
        attempt.receiver = status;
        attempt.receiverOutput = m_receiver->Output();
        m_receiver.reset();
        return Judge();
    }

    // True when the step is over; otherwise the next attempt begins.
    bool Judge()
    {
        const Attempt& attempt = m_session.m_attempts.back();
        std::string retry;
        if (attempt.end == kFailed && attempt.reason.rfind("A flash came", 0) == 0) {
            retry = "the dialog failed for its timing: " + attempt.reason;
        } else if (attempt.end == kDone && attempt.receiver == kReceiverNotJudged && !attempt.ReceivedExactly()) {
            retry = "the receiver looked away and could not read it: " + ResultLine(attempt.receiverOutput);
        }
        for (const char* key : {"sampling: ", "segments: ", "total: "}) {
            const std::size_t at = attempt.receiverOutput.find(key);
            if (at != std::string::npos) {
                m_session.Log("  halvet-rx " + FirstLine(attempt.receiverOutput.substr(at)));
            }
        }
        if (retry.empty()) {
            m_session.Log("attempt " + std::to_string(m_attempt) + ": " + attempt.end + ", " +
                          ResultLine(attempt.receiverOutput));
            return true;
        }
        if (m_attemptsLeft == 0) {
            m_session.Log("attempt " + std::to_string(m_attempt) + ": " + retry + "; no attempts left");
            return true;
        }
        m_session.Log("attempt " + std::to_string(m_attempt) + ": " + retry + "; sending again");
        Enter(Phase::Launch);
        return false;
    }

    static std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

    static std::string ResultLine(const std::string& output)
    {
        const std::size_t at = output.find("result: ");
        return at == std::string::npos ? "no verdict" : FirstLine(output.substr(at));
    }

    void Enter(Phase phase)
    {
        m_phase = phase;
        m_phaseBegan = Clock::now();
    }

    int Elapsed() const
    {
        return int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_phaseBegan).count());
    }

    ProgrammerSession& m_session;
    std::vector<std::uint8_t> m_image;
    int m_attemptsLeft;
    int m_attempt = 0;
    Phase m_phase = Phase::Launch;
    unsigned m_ticks = 0;
    Clock::time_point m_phaseBegan;
    std::unique_ptr<driver::ChildProcess> m_receiver;
};

ProgrammerSession::ProgrammerSession(std::string receiverTool, std::string workDir)
    : m_receiverTool(std::move(receiverTool)), m_workDir(std::move(workDir))
{
    m_timer.Bind(wxEVT_TIMER, &ProgrammerSession::OnTick, this);
    Register();
}

ProgrammerSession::~ProgrammerSession()
{
    m_timer.Stop();
    Unregister();
}

void ProgrammerSession::Add(std::string what, std::function<bool()> tick, int timeoutMs)
{
    m_steps.push_back({std::move(what), std::move(tick), timeoutMs});
}

void ProgrammerSession::WaitUntil(const std::string& what, Check check, int timeoutMs)
{
    Add(
        what, [this, check] { return check(m_dialog); }, timeoutMs);
}

void ProgrammerSession::Do(const std::string& what, Action action)
{
    Add(
        what,
        [this, action] {
            action(m_dialog);
            return true;
        },
        0);
}

void ProgrammerSession::WaitForRestPicture()
{
    WaitUntil("the rest picture on the screen", RestPictureShown);
}

void ProgrammerSession::PressStart()
{
    Do("Start", [this](ScreenProgrammerDialog* dialog) { PressStartNow(dialog); });
}

void ProgrammerSession::PressStop()
{
    Do("Stop", [](ScreenProgrammerDialog* dialog) { driver::Click(driver::DialogAccess::StartStop(dialog)); });
}

void ProgrammerSession::PressExit()
{
    Do("Exit", [](ScreenProgrammerDialog* dialog) { driver::Click(driver::DialogAccess::Exit(dialog)); });
}

void ProgrammerSession::WaitForEnd(int timeoutMs)
{
    Add(
        "the end of the transfer",
        [this] {
            if (!Ended(m_dialog, Status())) {
                return false;
            }
            CloseAttempt(m_dialog);
            return true;
        },
        timeoutMs);
}

void ProgrammerSession::HideFor(int ms)
{
    auto hidden = std::make_shared<Clock::time_point>();
    auto display = std::make_shared<XDisplay*>(nullptr);
    auto window = std::make_shared<XWindow>(0);
    Do("unmap the dialog from another client", [=](ScreenProgrammerDialog* dialog) {
        *display = XOpenDisplay(nullptr);
        *window = DialogWindow(dialog);
        if (*display == nullptr || *window == 0) {
            Fail("no X connection or window to unmap the dialog with");
            return;
        }
        XUnmapWindow(*display, *window);
        XSync(*display, False);
        *hidden = Clock::now();
        Log("dialog unmapped by another client");
    });
    Add(
        "map the dialog again",
        [=] {
            if (Clock::now() - *hidden < std::chrono::milliseconds(ms)) {
                return false;
            }
            XMapWindow(*display, *window);
            XSync(*display, False);
            XCloseDisplay(*display);
            Log("dialog mapped again");
            return true;
        },
        ms + 5000);
}

void ProgrammerSession::SendWhole(const std::vector<std::uint8_t>& image, int attempts)
{
    auto step = std::make_shared<SendWholeStep>(*this, image, attempts);
    Add(
        "send " + std::to_string(image.size()) + " bytes to halvet-rx", [this, step] { return step->Tick(m_dialog); },
        step->TimeoutMs());
}

int ProgrammerSession::Enter(wxDialog* dialog)
{
    auto* programmer = dynamic_cast<ScreenProgrammerDialog*>(dialog);
    if (programmer != nullptr && m_dialog == nullptr && !m_steps.empty()) {
        m_dialog = programmer;
        m_began = Clock::now();
        m_stepBegan = m_began;
        m_timer.Start(kTickMs);
    }
    return wxID_NONE;  // the dialog runs its own modal loop
}

void ProgrammerSession::Exit(wxDialog* dialog)
{
    if (dialog != m_dialog || m_dialog == nullptr) {
        return;
    }
    m_timer.Stop();
    if (!m_steps.empty() && !Failed()) {
        m_failure = "the dialog closed before: " + m_steps.front().what;
    }
    m_dialog = nullptr;
}

void ProgrammerSession::OnTick(wxTimerEvent& /*event*/)
{
    // A step that clicks may run a nested loop (a message box): no tick
    // inside another.
    if (m_ticking || m_dialog == nullptr) {
        return;
    }
    m_ticking = true;
    Look();
    while (!m_steps.empty() && m_dialog != nullptr && !Failed()) {
        Step& step = m_steps.front();
        const bool done = step.tick();
        if (Failed()) {
            break;  // the steps are gone
        }
        if (!done) {
            if (Clock::now() - m_stepBegan > std::chrono::milliseconds(step.timeoutMs)) {
                Fail("timed out waiting for " + step.what);
            }
            break;
        }
        m_steps.erase(m_steps.begin());
        m_stepBegan = Clock::now();
        Look();
    }
    m_ticking = false;
}

void ProgrammerSession::Look()
{
    if (m_dialog == nullptr) {
        return;
    }
    const std::string status = Status();
    if (m_statuses.empty() || m_statuses.back() != status) {
        m_statuses.push_back(status);
        Log("status \"" + status + "\"");
    }
    if (m_attemptOpen) {
        std::vector<std::string>& statuses = m_attempts.back().statuses;
        if (statuses.empty() || statuses.back() != status) {
            statuses.push_back(status);
        }
    }
}

void ProgrammerSession::PressStartNow(ScreenProgrammerDialog* dialog)
{
    // The user's click is input: the saver starts counting again.
    ResetIdle(ToolkitDisplay());
    m_attempts.emplace_back();
    m_attemptOpen = true;
    driver::Click(driver::DialogAccess::StartStop(dialog));
    Look();
}

void ProgrammerSession::CloseAttempt(ScreenProgrammerDialog* dialog)
{
    Look();
    if (!m_attemptOpen) {
        return;
    }
    Attempt& attempt = m_attempts.back();
    attempt.end = Status();
    attempt.reason = ReasonAccess::Reason(dialog)->GetLabel().utf8_string();
    m_attemptOpen = false;
    Log("transfer ended: " + attempt.end + (attempt.reason.empty() ? "" : " (" + attempt.reason + ")"));
}

void ProgrammerSession::Fail(const std::string& what)
{
    if (Failed()) {
        return;
    }
    m_failure = what;
    Log("FAILED: " + what);
    m_steps.clear();
    if (m_dialog != nullptr) {
        m_dialog->EndModal(wxID_CANCEL);
    }
}

void ProgrammerSession::Log(const std::string& text) const
{
    const double s = std::chrono::duration<double>(Clock::now() - m_began).count();
    std::printf("[bed %6.1f s] %s\n", s, text.c_str());
    std::fflush(stdout);
}

std::string ProgrammerSession::Status() const
{
    return driver::DialogAccess::Status(m_dialog)->GetLabel().utf8_string();
}

}  // namespace desktop
