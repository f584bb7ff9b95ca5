#include "desktop/programmer_session.h"

#include <signal.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/stattext.h>

#include "common/file_bytes.h"
#include "common/hex.h"
#include "common/line_verdict.h"
#include "common/x11_pixels.h"
#include "desktop/desktop.h"
#include "driver/access.h"
#include "driver/driver.h"
#include "programmer/line_code.h"
#include "programmer/screen_programmer.h"
#include "programmer/screen_programmer_dialog.h"
#include "programmer/screen_programmer_thread.h"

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
// Whether the X server's saver is on is asked every this many ticks.
constexpr unsigned kSaverLookTicks = 25;

// The reason line under "Programming...Failed", which only the dialog
// itself sets.
struct ReasonAccess : ScreenProgrammerDialog {
    // Naming the member through the derived class passes the access check, while the pointer to
    // member still applies to a plain ScreenProgrammerDialog, so no cast of the dialog is needed.
    static wxStaticText* Reason(ScreenProgrammerDialog* d) { return d->*(&ReasonAccess::m_reasonText); }
};

// This is the connection GTK itself uses, borrowed and not owned: callers must not close it, and a
// round trip on it holds up the user interface.
XDisplay* ToolkitDisplay()
{
    return gdk_x11_display_get_xdisplay(gdk_display_get_default());
}

// The dialog's top-level X window.
XWindow DialogWindow(ScreenProgrammerDialog* dialog)
{
    // A widget has no GdkWindow until it is realized; the result is then 0, which callers have to
    // check.
    GdkWindow* window = gtk_widget_get_window(static_cast<GtkWidget*>(dialog->GetHandle()));
    return window != nullptr ? gdk_x11_window_get_xid(window) : 0;
}

// Where the screen is read: the toolkit's X server, or, on a nested
// Wayland desktop (whose XWayland root has no pixels), the X server outside
// where the compositor draws its output, at the output's place there.
struct ScreenSource {
    XDisplay* display = nullptr;
    int offsetX = 0;
    int offsetY = 0;
};

ScreenSource Screen()
{
    static const ScreenSource source = [] {
        ScreenSource screen{ToolkitDisplay(), 0, 0};
        const char* outer = std::getenv("HALVET_OUTER_DISPLAY");
        const char* at = std::getenv("HALVET_NESTED_AT");
        if (outer != nullptr && *outer != '\0' && at != nullptr &&
            std::sscanf(at, "%d,%d", &screen.offsetX, &screen.offsetY) == 2) {
            // Kept for the process's life, as the toolkit's own.
            if (XDisplay* display = XOpenDisplay(outer)) {
                screen.display = display;
            }
        }
        return screen;
    }();
    return source;
}

bool ScreenLight(const wxPoint& point)
{
    const ScreenSource screen = Screen();
    const std::optional<RgbPixels> pixel =
        ReadScreenPixels(screen.display, point.x + screen.offsetX, point.y + screen.offsetY, 1, 1);
    return pixel && pixel->Brightness(0, 0) >= 0.5;
}

// The rest picture on the screen: the panel's left half dark, its right light.
bool RestPictureShown(ScreenProgrammerDialog* dialog)
{
    ScreenProgrammer* panel = driver::DialogAccess::Screen(dialog);
    if (!dialog->IsShownOnScreen()) {
        return false;
    }
    // One pixel is read in the middle of each half. For a 400x300 panel at 100,50 these are
    // 200,200 for the dark half and 400,200 for the light one.
    const wxSize size = panel->GetSize();
    const wxPoint origin = panel->GetScreenPosition();
    const int y = origin.y + size.GetHeight() / 2;
    return !ScreenLight(wxPoint(origin.x + size.GetWidth() / 4, y)) &&
           ScreenLight(wxPoint(origin.x + size.GetWidth() * 3 / 4, y));
}

bool Ended(ScreenProgrammerDialog* dialog, const std::string& status)
{
    // The final status alone is not enough. Start and Stop share one button, so waiting for its
    // "Start" label ensures that the next press begins a transfer.
    return (status == kDone || status == kFailed || status == kStopped) &&
           driver::DialogAccess::StartStop(dialog)->GetLabel() == wxT("Start");
}

// halvet-rx's exit statuses.
constexpr int kReceiverNotVerified = 1;
constexpr int kReceiverNotJudged = 4;
// After a transfer halvet-rx reports once the panel has rested 1.5 s; one
// that says nothing this long is interrupted, and must report then.
constexpr int kReceiverQuietMs = 10000;

std::string FirstLine(const std::string& text)
{
    // Without a newline find gives npos, and the whole text is returned.
    return text.substr(0, text.find('\n'));
}

// The span of errors the dialog found for the segment it failed on.
std::string Span(const Attempt& attempt)
{
    char text[64];
    // The plus flag writes the sign of both ends, so -3.2 and 4 become "-3.2 to +4.0 ms".
    std::snprintf(text, sizeof text, "%+.1f to %+.1f ms", attempt.failedLowMs, attempt.failedHighMs);
    return text;
}

std::string ResultLine(const std::string& output)
{
    const std::size_t at = output.find("result: ");
    return at == std::string::npos ? "no verdict" : FirstLine(output.substr(at));
}

// The lines of the receiver's segments file that begin with `key`.
std::vector<std::string> SegmentLines(const std::string& segments, const std::string& key)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < segments.size()) {
        const std::string line = FirstLine(segments.substr(at));
        if (line.rfind(key, 0) == 0) {
            lines.push_back(line);
        }
        // The extra 1 steps over the newline. After a last line without one, the position lies
        // past the end and the loop stops.
        at += line.size() + 1;
    }
    return lines;
}

// What the receiver saw of every segment of the byte the dialog failed in,
// one line each, for whoever reads a disagreement.
std::string ReceiverOnFailedByte(const Attempt& attempt)
{
    std::string lines;
    // The space after the number keeps byte 1 from matching the lines of bytes 10 to 19 as well.
    for (const std::string& line : SegmentLines(attempt.receiverSegments, std::to_string(attempt.failedByte) + " ")) {
        lines += "  " + line + "\n";
    }
    return lines;
}

}  // namespace

bool Attempt::FailedOnTiming() const
{
    // The cause is recognised by the opening words of the dialog's reason text, so a change to
    // that wording has to be made here too.
    return end == kFailed && reason.rfind("A flash came", 0) == 0;
}

std::string Attempt::ReceiverOnFailedSegment() const
{
    // The key is the byte and the phase, each followed by a space, such as "12 3 ". If several
    // lines match, the first one counts.
    const std::vector<std::string> lines =
        SegmentLines(receiverSegments, std::to_string(failedByte) + " " + std::to_string(failedPhase) + " ");
    return lines.empty() ? std::string() : lines.front();
}

bool Attempt::ReceiverConfirmsFailure() const
{
    const std::string line = ReceiverOnFailedSegment();
    if (line.empty()) {
        // Not seen at all: only a receiver that looked away could miss it.
        return receiverOutput.find("the receiver looked away") != std::string::npos;
    }
    unsigned byte = 0;
    int phase = 0;
    double error = 0;
    double uncertainty = 0;
    char judgement[16] = {};
    double length = 0;
    const int fields =
        std::sscanf(line.c_str(), "%u %d %lf %lf %15s %lf", &byte, &phase, &error, &uncertainty, judgement, &length);
    if (fields < 5) {
        return false;
    }
    if (std::string(judgement) != "within") {
        return true;
    }
    if (fields == 6 && failedNominalMs > 0 && std::fabs((length - error) - failedNominalMs) > 1) {
        return true;  // read as the other bit: wrong on the screen, whatever its error
    }
    // Two looks at the same segment: they agree where their spans meet.
    return error + uncertainty >= failedLowMs && error - uncertainty <= failedHighMs;
}

// Launches halvet-rx, waits until it watches, presses Start, waits for the
// end of the transfer and for the receiver's verdict; sends again when the
// machine's load or the receiver's own pauses spoiled an attempt.
class ProgrammerSession::SendWholeStep {
public:
    SendWholeStep(ProgrammerSession& session, std::vector<std::uint8_t> image, int attempts, bool retry)
        : m_session(session), m_image(std::move(image)), m_attemptsLeft(attempts), m_retry(retry)
    {
    }

    // Does a small piece of work and returns, since it is called from the dialog's own event loop
    // and a wait here would hold up the transfer. True means the step is over, whether it
    // succeeded or not; OnTick learns of a failure from Failed().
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
        // A nominal 60 s transfer gets 66 s, plus 20 s to find the panel and 30 s for the report:
        // 116 s an attempt, or 348 s for three. This has to be read before the first Launch, which
        // lowers m_attemptsLeft.
        const int perAttempt =
            int(NominalTransmissionMs(m_image)) * 11 / 10 + kReceiverFindsPanelMs + 3 * kReceiverQuietMs;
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
        m_segmentsPath = m_session.m_workDir + "/segments-" + std::to_string(m_attempt) + ".txt";
        // Through desktop_load, so that it ends with this process whichever
        // way that ends.
        options.args = {HALVET_DESKTOP_LOAD, "run",          m_session.m_receiverTool, "--expect",
                        HexBytes(m_image),   "--timeout",    std::to_string(timeoutS), "--segments",
                        m_segmentsPath,      "--frame-model"};
        // Where the X server keeps the screen in a file (the programmer
        // benchmark starts Xvfb so), the receiver also reads it there: a
        // server that holds up its other looks behind its other clients
        // does not blind it.
        if (const char* screenFile = std::getenv("HALVET_SCREEN_FILE"); screenFile != nullptr && *screenFile != '\0') {
            options.args.insert(options.args.end(), {"--screen-file", screenFile});
            // How often it looks there (halvet-rx's own default unless set).
            if (const char* rate = std::getenv("HALVET_SCREEN_FILE_RATE"); rate != nullptr && *rate != '\0') {
                options.args.insert(options.args.end(), {"--screen-file-rate", rate});
            }
        }
        // On a nested Wayland desktop the editor is on its XWayland, whose
        // root has no pixels: the receiver reads the X server outside,
        // where the compositor draws its output, and finds the panel
        // through XWayland.
        const char* outer = std::getenv("HALVET_OUTER_DISPLAY");
        const char* nestedAt = std::getenv("HALVET_NESTED_AT");
        const char* nested = std::getenv("DISPLAY");
        if (outer != nullptr && *outer != '\0' && nestedAt != nullptr && nested != nullptr) {
            options.args.insert(options.args.end(), {"--nested", nested, "--nested-at", nestedAt});
            options.setEnv = {std::string("DISPLAY=") + outer};
        }
        // Under a condition with frames (desktop_bed names their rate) it
        // also counts each segment in frames.
        if (const char* hz = std::getenv(kFrameRateVariable); hz != nullptr && *hz != '\0') {
            options.args.insert(options.args.end(), {"--frames", hz});
        }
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
        // Start is pressed only once the receiver says that it is watching, so that it does not
        // miss the beginning of the transfer.
        if (m_receiver->Output().find("halvet-rx: watching") != std::string::npos) {
            m_session.Log("attempt " + std::to_string(m_attempt) + ": " + FirstLine(m_receiver->Output()));
            m_session.PressStartNow(dialog);
            Enter(Phase::Sending);
            return false;
        }
        // Wait(0) only asks whether the process has ended. An exit before the watching line is
        // reported at once instead of after the full 20 s.
        if (m_receiver->Wait(0).has_value() || Elapsed() > kReceiverFindsPanelMs) {
            m_session.Fail("halvet-rx did not find the panel on the screen:\n" + m_receiver->Output());
            return true;
        }
        return false;
    }

    bool Sending(ScreenProgrammerDialog* dialog)
    {
        // PressStartNow added this attempt. Nothing in this function adds another, so the
        // reference still holds after CloseAttempt has filled in the end that is read below.
        Attempt& attempt = m_session.m_attempts.back();
        // Round trips on the toolkit's connection: not at every tick. A
        // saver that comes on, or a blank, is remembered.
        if (++m_ticks % kSaverLookTicks == 0) {
            // With a tick of 20 ms this happens about twice a second. Once a flag is true, the
            // short circuit saves its query.
            attempt.saverCameOn = attempt.saverCameOn || SaverIsOn(ToolkitDisplay());
            attempt.blanked = attempt.blanked || XScreenSaverBlanked(ToolkitDisplay());
        }
        if (!Ended(dialog, m_session.Status())) {
            return false;
        }
        m_session.CloseAttempt(dialog);
        if (attempt.end != kDone) {
            // Nothing whole is coming: the receiver reports what it saw now.
            kill(m_receiver->Pid(), SIGINT);
        }
        // Set for both outcomes, so a value left from an earlier attempt does not carry over.
        m_interrupted = attempt.end != kDone;
        Enter(Phase::Reporting);
        return false;
    }

    bool Reporting()
    {
        const std::optional<int> status = m_receiver->Wait(0);
        if (!status) {
            if (Elapsed() < kReceiverQuietMs) {
                return false;
            }
            if (!m_interrupted) {
                // It should have reported 1.5 s after the last flip.
                m_session.Log("halvet-rx said nothing " + std::to_string(kReceiverQuietMs / 1000) +
                              " s after the transfer; interrupting it");
                kill(m_receiver->Pid(), SIGINT);
                m_interrupted = true;
                Enter(Phase::Reporting);
                return false;
            }
            m_session.Fail("halvet-rx gave no report, even when interrupted:\n" + m_receiver->Output());
            return true;
        }
        Attempt& attempt = m_session.m_attempts.back();
        attempt.receiver = status;
        attempt.receiverOutput = m_receiver->Output();
        attempt.receiverSegments = ReadFile(m_segmentsPath);
        if (attempt.failedByte >= 0 && std::size_t(attempt.failedByte) < m_image.size() && attempt.failedPhase >= 0 &&
            attempt.failedPhase < kPhasesPerByte) {
            attempt.failedNominalMs =
                PhaseLengthsMs(m_image[std::size_t(attempt.failedByte)])[std::size_t(attempt.failedPhase)];
        }
        m_receiver.reset();
        return Judge();
    }

    // True when the step is over; otherwise the next attempt begins.
    bool Judge()
    {
        // Contradictions between the dialog and the receiver are sought first, because they fail
        // the session however many attempts are left. Only then is a spoiled attempt considered
        // for sending again.
        const Attempt& attempt = m_session.m_attempts.back();
        for (const char* key : {"sampling: ", "segments: ", "total: "}) {
            const std::size_t at = attempt.receiverOutput.find(key);
            if (at != std::string::npos) {
                m_session.Log("  halvet-rx " + FirstLine(attempt.receiverOutput.substr(at)));
            }
        }
        const std::string name = "attempt " + std::to_string(m_attempt) + ": ";
        if (attempt.end == kDone && attempt.receiver == kReceiverNotVerified) {
            m_session.Fail(name + "the dialog said Done for a transfer the receiver saw go wrong: " +
                           ResultLine(attempt.receiverOutput) + "\n" + attempt.receiverOutput);
            return true;
        }
        if (attempt.FailedOnTiming() && !attempt.ReceiverConfirmsFailure()) {
            m_session.Fail(name + "the dialog failed on byte " + std::to_string(attempt.failedByte) + " phase " +
                           std::to_string(attempt.failedPhase) + " (" + attempt.reason + "; " + Span(attempt) +
                           "), which the receiver saw otherwise: " + attempt.ReceiverOnFailedSegment() +
                           "\nthe receiver's segments of that byte:\n" + ReceiverOnFailedByte(attempt) +
                           attempt.receiverOutput);
            return true;
        }
        // Stays empty when the outcome stands as it is, for example after a stop or a failure for
        // some other reason.
        std::string retry;
        if (attempt.FailedOnTiming()) {
            retry = "the dialog failed for its timing (" + attempt.reason + "; " + Span(attempt) +
                    "), and the receiver saw it: " + attempt.ReceiverOnFailedSegment();
        } else if (attempt.end == kFailed && attempt.reason.rfind("A flip did not show", 0) == 0) {
            retry = "a flip did not show on the screen in time: " + attempt.reason;
        } else if (attempt.end == kDone && !attempt.Verified()) {
            // A Done that the receiver saw go wrong has already ended the step above, so this is
            // one it did not confirm but did not contradict either.
            retry = "the receiver could not judge it: " + ResultLine(attempt.receiverOutput);
        }
        // A step from SendOnce ends here even when there was a reason to retry.
        if (retry.empty() || !m_retry) {
            m_session.Log(name + attempt.end + (attempt.reason.empty() ? "" : " (" + attempt.reason + ")") + ", " +
                          ResultLine(attempt.receiverOutput));
            return true;
        }
        // Running out of attempts is logged but does not fail the session: the script goes on, and
        // the last attempt's record shows how it ended.
        if (m_attemptsLeft == 0) {
            m_session.Log(name + retry + "; no attempts left");
            return true;
        }
        m_session.Log(name + retry + "; sending again");
        Enter(Phase::Launch);
        return false;
    }

    void Enter(Phase phase)
    {
        // The phase and its start time change together, since Elapsed measures the limits of the
        // current phase only.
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
    bool m_retry;
    int m_attempt = 0;
    Phase m_phase = Phase::Launch;
    unsigned m_ticks = 0;
    bool m_interrupted = false;
    Clock::time_point m_phaseBegan;
    std::string m_segmentsPath;
    std::unique_ptr<driver::ChildProcess> m_receiver;
};

ProgrammerSession::ProgrammerSession(std::string receiverTool, std::string workDir)
    : m_receiverTool(std::move(receiverTool)), m_workDir(std::move(workDir))
{
    m_timer.Bind(wxEVT_TIMER, &ProgrammerSession::OnTick, this);
    // From here on wxWidgets tells Enter and Exit about modal dialogs, so the destructor has to
    // unregister the object before it goes.
    Register();
}

ProgrammerSession::~ProgrammerSession()
{
    m_timer.Stop();
    Unregister();
}

void ProgrammerSession::Add(std::string what, std::function<bool()> tick, int timeoutMs)
{
    // The timeout starts to count when the step reaches the front of the queue, not when it is
    // added.
    m_steps.push_back({std::move(what), std::move(tick), timeoutMs});
}

void ProgrammerSession::WaitUntil(const std::string& what, Check check, int timeoutMs)
{
    // The dialog is read when the step runs; at the time of queueing there usually is none yet.
    Add(
        what, [this, check] { return check(m_dialog); }, timeoutMs);
}

void ProgrammerSession::Do(const std::string& what, Action action)
{
    // A timeout of 0 suffices, because OnTick looks at it only after a tick that returned false,
    // and this one returns true.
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

void ProgrammerSession::PressStartUntil(const std::string& what, Check check, int attempts)
{
    // The counters live behind shared pointers because the closure cannot change its own copies.
    // With 3 attempts, Start is pressed at most three times and the step may take 45 s.
    auto left = std::make_shared<int>(attempts);
    auto started = std::make_shared<bool>(false);
    Add(
        "Start until " + what,
        [this, check, left, started] {
            if (!*started) {
                --*left;
                *started = true;
                PressStartNow(m_dialog);
                return false;
            }
            // The check comes before the test for the end, so a condition that holds only once the
            // transfer has ended still counts as reached.
            if (check(m_dialog)) {
                return true;
            }
            if (!Ended(m_dialog, Status())) {
                return false;
            }
            CloseAttempt(m_dialog);
            const Attempt& attempt = m_attempts.back();
            // Only failures of timing are worth another start. A stop, a Done or another reason
            // would not be cured by repeating, so it fails the session at once.
            const bool timing = attempt.FailedOnTiming() || attempt.reason.rfind("A flip did not show", 0) == 0;
            if (!timing || *left == 0) {
                Fail("the transfer ended before " + std::string(timing ? "it got there every time" : "it got there") +
                     ": " + attempt.end + " " + attempt.reason);
                return false;
            }
            Log("the transfer failed for its timing before it got there (" + attempt.reason + "); starting again");
            *started = false;
            return false;
        },
        // Every attempt: the countdown, then up to a few seconds.
        attempts * 15000);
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
            // Closing the attempt within this step lets the steps queued after it find its end and
            // reason filled in.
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
    // The two steps below share these values: the first opens the connection and notes the time,
    // the second needs both and closes the connection.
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
        // XSync returns once the server has handled the request, so the hidden time is counted
        // from the actual unmapping.
        XSync(*display, False);
        *hidden = Clock::now();
        Log("dialog unmapped by another client");
    });
    Add(
        "map the dialog again",
        [=] {
            // The time is polled and not slept through, so the dialog and its transfer carry on
            // while the window is hidden.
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

void ProgrammerSession::CoverPanelFor(int ms)
{
    auto covered = std::make_shared<Clock::time_point>();
    auto display = std::make_shared<XDisplay*>(nullptr);
    auto window = std::make_shared<XWindow>(0);
    Do("cover the panel with another client's window", [=](ScreenProgrammerDialog* dialog) {
        *display = XOpenDisplay(nullptr);
        if (*display == nullptr) {
            Fail("no X connection to cover the panel with");
            return;
        }
        ScreenProgrammer* panel = driver::DialogAccess::Screen(dialog);
        const wxPoint at = panel->GetScreenPosition();
        const wxSize size = panel->GetSize();
        // A plain grey window, as a notification or a menu might be: no
        // window manager places it, and the dialog stays viewable under it.
        const int screen = DefaultScreen(*display);
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        // Halving white moves the low bit of one colour channel into the next, and the mask
        // removes it: 0xFFFFFF becomes 0x7FFFFF and then 0x7F7F7F, an even grey.
        attributes.background_pixel = (WhitePixel(*display, screen) / 2) & 0x7F7F7Ful;
        *window = XCreateWindow(*display, DefaultRootWindow(*display), at.x, at.y, unsigned(size.GetWidth()),
                                unsigned(size.GetHeight()), 0, CopyFromParent, InputOutput, nullptr,
                                CWOverrideRedirect | CWBackPixel, &attributes);
        XMapRaised(*display, *window);
        XSync(*display, False);
        *covered = Clock::now();
        Log("panel covered by another client's window");
    });
    Add(
        "take the cover away",
        [=] {
            if (Clock::now() - *covered < std::chrono::milliseconds(ms)) {
                return false;
            }
            XDestroyWindow(*display, *window);
            // Closing the connection also sends the pending destroy request, so no separate XSync
            // is needed.
            XCloseDisplay(*display);
            Log("cover taken away");
            return true;
        },
        ms + 5000);
}

void ProgrammerSession::CoverWithWaylandWindowFor(int ms)
{
    auto cover = std::make_shared<std::unique_ptr<driver::ChildProcess>>();
    auto began = std::make_shared<Clock::time_point>();
    Do("cover the panel with a native Wayland window", [=](ScreenProgrammerDialog* /*dialog*/) {
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        if (wayland == nullptr || *wayland == '\0') {
            Fail("no Wayland display to cover the panel from");
            return;
        }
        driver::ChildProcess::Options options;
        options.args = {HALVET_DESKTOP_LOAD, "run", "weston-simple-egl", "-f"};
        options.outputPath = m_workDir + "/wayland-cover.txt";
        *cover = std::make_unique<driver::ChildProcess>(options);
        *began = Clock::now();
        if (!(*cover)->Started()) {
            Fail("weston-simple-egl did not start");
            return;
        }
        Log("panel covered by a fullscreen Wayland window");
    });
    Add(
        "take the Wayland window away",
        [=] {
            if (Clock::now() - *began < std::chrono::milliseconds(ms)) {
                if ((*cover)->Wait(0).has_value()) {
                    Fail("the Wayland window ended by itself: " + (*cover)->Output());
                }
                return false;
            }
            cover->reset();
            Log("Wayland window taken away");
            return true;
        },
        ms + 5000);
}

void ProgrammerSession::SendWhole(const std::vector<std::uint8_t>& image, int attempts)
{
    AddSendStep(image, attempts, true);
}

void ProgrammerSession::SendOnce(const std::vector<std::uint8_t>& image)
{
    AddSendStep(image, 1, false);
}

void ProgrammerSession::AddSendStep(const std::vector<std::uint8_t>& image, int attempts, bool retry)
{
    // Shared because std::function needs a closure that can be copied, and the step holds its
    // receiver in a unique_ptr.
    auto step = std::make_shared<SendWholeStep>(*this, image, attempts, retry);
    Add(
        "send " + std::to_string(image.size()) + " bytes to halvet-rx", [this, step] { return step->Tick(m_dialog); },
        step->TimeoutMs());
}

int ProgrammerSession::Enter(wxDialog* dialog)
{
    auto* programmer = dynamic_cast<ScreenProgrammerDialog*>(dialog);
    // Other dialogs, such as a message box over the programmer, are left alone, and so is a second
    // programmer while one is being driven.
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
    // The end of a nested dialog must not stop the script.
    if (dialog != m_dialog || m_dialog == nullptr) {
        return;
    }
    m_timer.Stop();
    if (!m_steps.empty() && !Failed()) {
        // Set directly instead of through Fail, which would call EndModal on a dialog that is
        // already closing.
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
    // Looking before the steps run records a status that appeared since the last tick, even if a
    // step changes it straight away.
    Look();
    // Steps that are done at once follow each other within one tick; the loop ends at the first
    // that has to wait, or when the dialog goes.
    while (!m_steps.empty() && m_dialog != nullptr && !Failed()) {
        Step& step = m_steps.front();
        const bool done = step.tick();
        if (Failed()) {
            break;  // the steps are gone
        }
        if (!done) {
            // Tested after the step has run, so a step whose condition comes true late still
            // passes if this tick sees it.
            if (Clock::now() - m_stepBegan > std::chrono::milliseconds(step.timeoutMs)) {
                Fail("timed out waiting for " + step.what);
            }
            break;
        }
        m_steps.erase(m_steps.begin());
        // The next step gets its whole timeout, however long the one before it took.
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
    // Only changes are kept: A, A, B, B, A is stored as A, B, A.
    if (m_statuses.empty() || m_statuses.back() != status) {
        m_statuses.push_back(status);
        Log("status \"" + status + "\"");
    }
    if (m_attemptOpen) {
        std::vector<std::string>& statuses = m_attempts.back().statuses;
        // An attempt's list begins empty, so it receives its first status even when the session's
        // list already ends with the same one.
        if (statuses.empty() || statuses.back() != status) {
            statuses.push_back(status);
        }
    }
}

void ProgrammerSession::PressStartNow(ScreenProgrammerDialog* dialog)
{
    // The user's click is input: the saver starts counting again.
    ResetIdle(ToolkitDisplay());
    // The attempt is opened before the click, so that a status set by the click itself already
    // belongs to it.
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
    if (attempt.end == kFailed) {
        const TransmissionSequence::SegmentRef failed = driver::DialogAccess::Thread(dialog)->FailedSegment();
        attempt.failedByte = failed.index;
        attempt.failedPhase = failed.phase;
        attempt.failedLowMs = failed.errorLowMs;
        attempt.failedHighMs = failed.errorHighMs;
    }
    attempt.framePeriodMs = driver::DialogAccess::Thread(dialog)->FramePeriodMs();
    m_attemptOpen = false;
    Log("transfer ended: " + attempt.end + (attempt.reason.empty() ? "" : " (" + attempt.reason + ")") +
        (attempt.framePeriodMs > 0 ? ", flips placed by frames of " + std::to_string(attempt.framePeriodMs) + " ms"
                                   : ", flips on the nominal timeline"));
}

void ProgrammerSession::Fail(const std::string& what)
{
    // The first failure is kept, and later ones, often its consequences, are dropped.
    if (Failed()) {
        return;
    }
    m_failure = what;
    Log("FAILED: " + what);
    // The reason is stored before the queue is emptied and the dialog ended, so Exit does not
    // replace it with its own message.
    m_steps.clear();
    if (m_dialog != nullptr) {
        m_dialog->EndModal(wxID_CANCEL);
    }
}

void ProgrammerSession::Log(const std::string& text) const
{
    // Times count from the opening of the dialog. The flush below keeps the lines visible even if
    // the process is killed.
    const double s = std::chrono::duration<double>(Clock::now() - m_began).count();
    std::printf("[bed %6.1f s] %s\n", s, text.c_str());
    std::fflush(stdout);
}

std::string ProgrammerSession::Status() const
{
    // Needs an open dialog. Look checks for one first, and steps run only while there is one.
    return driver::DialogAccess::Status(m_dialog)->GetLabel().utf8_string();
}

}  // namespace desktop
