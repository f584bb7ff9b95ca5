/*
 * Watches a screen programmer dialog from the test's side and steers it through transfers. A
 * Watcher pumps the event loop and, in each round, logs what changed on the dialog; its waits for
 * a start, a state or an end are built on that one loop. A transfer that fails on a flip's timing
 * is started again a few times, and a start that does not reach its state is reported as a
 * problem. Panel colours come from the real screen, so the dialog must be on an X11 display.
 */
#include "driver/programmer_watch.h"

#include <cstdio>
#include <cstdlib>

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/stattext.h>

#include "common/x11_pixels.h"
#include "driver/access.h"
#include "driver/driver.h"
#include "programmer/line_code.h"
#include "programmer/screen_programmer.h"
#include "programmer/screen_programmer_thread.h"

// Last, and Xlib's macros that clash with C++ names dropped again.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#undef Bool
#undef None
#undef Status

namespace driver {

namespace {

// The queue of events that other threads post to a window: for the
// programmer dialog, only the worker's reports.
struct QueueAccess : wxEvtHandler {
    // Both members are protected in wxEvtHandler; a pointer to member named through this derived
    // struct reaches them on another handler. The lock is needed because other threads append to
    // the list, which may not exist yet.
    static bool HasQueued(wxEvtHandler* handler)
    {
        wxCriticalSectionLocker lock(handler->*(&QueueAccess::m_pendingEventsLock));
        const wxList* events = handler->*(&QueueAccess::m_pendingEvents);
        return events != nullptr && !events->IsEmpty();
    }
};

XWindow XWindowOf(ScreenProgrammerDialog* dialog)
{
    GdkWindow* window = gtk_widget_get_window(static_cast<GtkWidget*>(dialog->GetHandle()));
    return window != nullptr && GDK_IS_X11_WINDOW(window) ? gdk_x11_window_get_xid(window) : 0;
}

std::string Reason(ScreenProgrammerDialog* dialog)
{
    return DialogAccess::Reason(dialog)->GetLabel().utf8_string();
}

}  // namespace

// A pixel that cannot be read counts as dark. A wait for the rest picture still cannot succeed on
// failed reads, as it also wants the white half light.
bool ScreenIsLight(const wxPoint& point)
{
    XDisplay* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    const std::optional<RgbPixels> pixel = ReadScreenPixels(display, point.x, point.y, 1, 1);
    if (!pixel) {
        ReportProblem("cannot read the screen at " + std::to_string(point.x) + "," + std::to_string(point.y));
        return false;
    }
    return pixel->Brightness(0, 0) >= 0.5;
}

Panel::Panel(ScreenProgrammerDialog* dialog) : m_screen(DialogAccess::Screen(dialog)) {}

// The position is asked for on each call, so a moved dialog is still read correctly. On a panel
// 400 wide and 300 high, quarter 1 is at offset (100, 150) and quarter 3 at (300, 150).
wxPoint Panel::At(int quarter) const
{
    const wxSize size = m_screen->GetSize();
    return m_screen->GetScreenPosition() + wxPoint(size.GetWidth() * quarter / 4, size.GetHeight() / 2);
}

std::unique_ptr<ScreenProgrammerDialog> ShowProgrammer(wxWindow* parent, const std::vector<std::uint8_t>& image)
{
    auto dialog = std::make_unique<ScreenProgrammerDialog>(parent);
    dialog->SetProgramImage(image);
    dialog->Show();
    Panel panel(dialog.get());
    const bool painted = PumpUntil(
        [&] { return dialog->IsShownOnScreen() && !panel.BlackHalfIsLight() && panel.WhiteHalfIsLight(); }, 5000);
    if (!painted) {
        ReportProblem("the dialog did not show its rest picture");
        return nullptr;
    }
    return dialog;
}

bool WindowIsViewable(ScreenProgrammerDialog* dialog)
{
    const XWindow window = XWindowOf(dialog);
    XWindowAttributes attributes;
    return window != 0 &&
           XGetWindowAttributes(gdk_x11_display_get_xdisplay(gdk_display_get_default()), window, &attributes) &&
           attributes.map_state == IsViewable;
}

bool TransferEnded(ScreenProgrammerDialog* dialog)
{
    return DialogAccess::StartStop(dialog)->GetLabel() == wxT("Start");
}

bool FailedOnTiming(ScreenProgrammerDialog* dialog)
{
    return DialogAccess::Status(dialog)->GetLabel() == wxT("Programming...Failed") &&
           Reason(dialog).rfind("A flash came", 0) == 0;
}

bool ReportQueued(ScreenProgrammerDialog* dialog)
{
    return QueueAccess::HasQueued(dialog);
}

// With three attempts, 1 and 2 print a line and return true, and 3 returns false. The flush puts
// the line out before a later std::_Exit in Watchdog, which need not write buffered output.
bool RetryAfterTiming(ScreenProgrammerDialog* dialog, int attempt)
{
    if (attempt >= kTimingAttempts) {
        ReportProblem("the transfer failed on its timing in all " + std::to_string(kTimingAttempts) +
                      " attempts, the last: " + Reason(dialog));
        return false;
    }
    std::printf("timing retry: attempt %d of %d failed (%s); starting again\n", attempt, kTimingAttempts,
                Reason(dialog).c_str());
    std::fflush(stdout);
    return true;
}

// Flips that never showed are left out, so the decoder gets only what a sensor could have seen.
// Times count from the steady clock's own epoch, so only their differences have a meaning.
Reception RecordedReception(ScreenProgrammerDialog* dialog)
{
    const auto ms = [](std::chrono::steady_clock::time_point t) {
        return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
    };
    std::vector<ObservedFlip> flips;
    for (const TransmissionSequence::FlipRecord& flip : DialogAccess::Thread(dialog)->Flips()) {
        if (flip.shown) {
            flips.push_back({ms(flip.when.earliest), ms(flip.when.latest)});
        }
    }
    if (flips.empty()) {
        return Reception();
    }
    // The panel rested through the countdown before the first flip.
    return DecodeFlips(false, flips.front().earliestMs - kCountdownMs, flips);
}

// A record without flips also passes, so this alone does not prove that anything was sent.
bool EveryFlipShown(ScreenProgrammerDialog* dialog)
{
    for (const TransmissionSequence::FlipRecord& flip : DialogAccess::Thread(dialog)->Flips()) {
        if (!flip.shown) {
            return false;
        }
    }
    return true;
}

Watcher::Watcher(ScreenProgrammerDialog* dialog) : m_dialog(dialog), m_panel(dialog)
{
    Look();
}

bool Watcher::StartUntil(const std::function<bool()>& reached, int timeoutMs)
{
    wxButton* startStop = DialogAccess::StartStop(m_dialog);
    for (int attempt = 1; attempt <= kTimingAttempts; ++attempt) {
        if (startStop->GetLabel() != wxT("Start")) {
            ReportProblem("Start wanted, but the button says " + startStop->GetLabel().utf8_string());
            return false;
        }
        // The index is taken before the click, and the forced look then adds an entry even when
        // nothing changed, so it names a real one: with 5 entries logged, AttemptBegan() is 5, the
        // sixth entry.
        m_attemptBegan = m_log.size();
        Click(startStop);
        Look(true);
        // Start puts the rest picture up, whatever a Stop left.
        Until([&] { return m_panel.ShowsRest() || TransferEnded(m_dialog); }, 1000);
        Until([&] { return reached() || TransferEnded(m_dialog); }, timeoutMs);
        // The timing is judged before reached(), because for StartToEnd a transfer that failed on
        // its timing has ended too and would pass as a success.
        if (FailedOnTiming(m_dialog)) {
            if (RetryAfterTiming(m_dialog, attempt)) {
                continue;
            }
            return false;
        }
        // The condition is asked again after the wait, so it has to be a state that lasts.
        if (reached()) {
            return true;
        }
        ReportProblem("the transfer did not get there; it shows \"" + Status() + "\" " + Reason(m_dialog));
        return false;
    }
    return false;
}

bool Watcher::StartToEnd(int timeoutMs)
{
    return StartUntil([this] { return TransferEnded(m_dialog); }, timeoutMs);
}

bool Watcher::Until(const std::function<bool()>& cond, int timeoutMs)
{
    return PumpUntil(
        [&] {
            Look();
            return cond();
        },
        timeoutMs, std::chrono::milliseconds(1));
}

void Watcher::For(int ms)
{
    Until([] { return false; }, ms);
}

// Gauge and button changes make entries too, so neighbours with the same text are merged. Texts A,
// A, B, A give A, B, A.
std::vector<std::string> Watcher::Statuses(std::size_t from) const
{
    std::vector<std::string> statuses;
    for (std::size_t i = from; i < m_log.size(); ++i) {
        if (statuses.empty() || statuses.back() != m_log[i].status) {
            statuses.push_back(m_log[i].status);
        }
    }
    return statuses;
}

void Watcher::Look(bool always)
{
    const Seen seen{std::chrono::duration<double, std::milli>(Clock::now() - m_start).count(),
                    DialogAccess::Status(m_dialog)->GetLabel().utf8_string(), DialogAccess::Gauge(m_dialog)->GetValue(),
                    m_panel.BlackHalfIsLight(), DialogAccess::StartStop(m_dialog)->GetLabel().utf8_string()};
    if (always || m_log.empty() || seen.status != m_log.back().status || seen.gauge != m_log.back().gauge ||
        seen.blackHalfLight != m_log.back().blackHalfLight || seen.button != m_log.back().button) {
        m_log.push_back(seen);
    }
}

OtherClient::OtherClient()
    : m_display(XOpenDisplay(DisplayString(gdk_x11_display_get_xdisplay(gdk_display_get_default()))))
{
    if (m_display == nullptr) {
        ReportProblem("another connection to the X server could not be opened");
    }
}

OtherClient::~OtherClient()
{
    if (m_display != nullptr) {
        XCloseDisplay(m_display);
    }
}

// Window ids hold across the whole server, so this connection can act on the toolkit's window.
// After XSync the server has carried the request out, but the toolkit learns of it only when its
// loop next runs.
void OtherClient::Unmap(ScreenProgrammerDialog* dialog)
{
    if (m_display != nullptr) {
        XUnmapWindow(m_display, XWindowOf(dialog));
        XSync(m_display, False);
    }
}

void OtherClient::Map(ScreenProgrammerDialog* dialog)
{
    if (m_display != nullptr) {
        XMapWindow(m_display, XWindowOf(dialog));
        XSync(m_display, False);
    }
}

void OtherClient::CloseBox(ScreenProgrammerDialog* dialog)
{
    if (m_display != nullptr) {
        SendCloseBox(m_display, XWindowOf(dialog));
    }
}

void OtherClient::Cover(ScreenProgrammerDialog* dialog)
{
    if (m_display == nullptr) {
        return;
    }
    ScreenProgrammer* panel = DialogAccess::Screen(dialog);
    const wxPoint at = panel->GetScreenPosition();
    const wxSize size = panel->GetSize();
    XSetWindowAttributes attributes{};
    // The window manager leaves an override-redirect window alone, so it lands over the panel
    // without a frame.
    attributes.override_redirect = True;
    attributes.background_pixel = 0x808080;
    m_cover = XCreateWindow(m_display, DefaultRootWindow(m_display), at.x, at.y, unsigned(size.GetWidth()),
                            unsigned(size.GetHeight()), 0, CopyFromParent, InputOutput, nullptr,
                            CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(m_display, m_cover);
    XSync(m_display, False);
}

void OtherClient::Uncover()
{
    if (m_display != nullptr && m_cover != 0) {
        XDestroyWindow(m_display, m_cover);
        XSync(m_display, False);
        m_cover = 0;
    }
}

const char* HidingName(Hiding hiding)
{
    return hiding == Hiding::UnmappedByAnotherClient ? "UnmappedByAnotherClient" : "HiddenByTheToolkit";
}

void Hide(ScreenProgrammerDialog* dialog, Hiding hiding, OtherClient& other)
{
    if (hiding == Hiding::UnmappedByAnotherClient) {
        other.Unmap(dialog);
    } else {
        dialog->Hide();
    }
}

bool ShowAgain(ScreenProgrammerDialog* dialog, Hiding hiding, OtherClient& other)
{
    if (hiding == Hiding::UnmappedByAnotherClient) {
        other.Map(dialog);
    } else {
        dialog->Show();
    }
    Panel panel(dialog);
    // Viewability comes first: until the window is mapped, the panel's place on the screen shows
    // whatever lies behind it.
    return PumpUntil([&] { return WindowIsViewable(dialog) && !panel.BlackHalfIsLight() && panel.WhiteHalfIsLight(); },
                     5000);
}

// StartUntil makes its own attempts inside each attempt here, so there are at most 3 times 3, or
// 9, starts. ShowAgain undoes the hiding in between, as the next start waits to see the rest
// picture.
bool SendThenHide(ScreenProgrammerDialog* dialog, Watcher& watch, Hiding hiding, OtherClient& other, int gauge)
{
    for (int attempt = 1; attempt <= kTimingAttempts; ++attempt) {
        if (!watch.StartUntil([&] { return DialogAccess::Gauge(dialog)->GetValue() >= gauge; })) {
            return false;
        }
        Hide(dialog, hiding, other);
        if (!watch.Until([&] { return TransferEnded(dialog); }, 5000)) {
            ReportProblem(std::string("the transfer went on after the dialog was ") + HidingName(hiding));
            return false;
        }
        if (!FailedOnTiming(dialog)) {
            return true;
        }
        if (!RetryAfterTiming(dialog, attempt) || !ShowAgain(dialog, hiding, other)) {
            return false;
        }
    }
    return false;
}

// The thread may start in the initialiser because m_thread is declared last: the mutex, the
// condition and the flag already exist.
Watchdog::Watchdog(std::string what, int seconds)
    : m_thread([this, what = std::move(what), seconds] {
          std::unique_lock<std::mutex> lock(m_mutex);
          if (!m_done.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_finished; })) {
              std::fprintf(stderr, "WATCHDOG: %s did not end within %d s\n", what.c_str(), seconds);
              std::fflush(stderr);
              // _Exit skips destructors and exit handlers, which might wait for the very thing
              // that hangs.
              std::_Exit(3);
          }
      })
{
}

Watchdog::~Watchdog()
{
    {
        // The flag changes under the lock so the wake-up cannot fall between the thread's test and
        // its wait. The inner block frees the lock before join(), since the thread needs it to
        // wake and end.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = true;
    }
    m_done.notify_one();
    m_thread.join();
}

}  // namespace driver
