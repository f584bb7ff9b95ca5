#pragma once
// The screen programmer watched from outside: its panel read back from the
// screen, a log of what the dialog showed while the loop was pumped, the
// worker's own record of what it drew and saw, transfers started and
// waited on by their states, another X client that hides the dialog behind
// the program's back, and a watchdog that turns a hang into an ending.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <wx/gdicmn.h>

#include "common/line_decoder.h"
#include "common/x11_window.h"
#include "programmer/screen_programmer_dialog.h"

class ScreenProgrammer;

namespace driver {

// What the screen shows at a point: read from the X server's frame buffer
// on the toolkit's own connection, so only what was really drawn (and sent)
// counts.
bool ScreenIsLight(const wxPoint& point);

// The middles of the panel's two halves (black and white in the rest picture).
class Panel {
public:
    explicit Panel(ScreenProgrammerDialog* dialog);
    bool BlackHalfIsLight() const { return ScreenIsLight(At(1)); }
    // The middle of the black half on the screen.
    wxPoint BlackHalf() const { return At(1); }
    bool WhiteHalfIsLight() const { return ScreenIsLight(At(3)); }
    // The rest picture: the black half dark, the white half light.
    bool ShowsRest() const { return !BlackHalfIsLight() && WhiteHalfIsLight(); }

private:
    wxPoint At(int quarter) const;
    ScreenProgrammer* m_screen;
};

// Builds the dialog as the Program command does and shows it (not modally:
// the caller drives the loop), then waits until the rest picture is on
// screen; nothing when it does not come.
std::unique_ptr<ScreenProgrammerDialog> ShowProgrammer(wxWindow* parent, const std::vector<std::uint8_t>& image);

// The dialog's window is viewable on the X server: mapped, as are its ancestors.
bool WindowIsViewable(ScreenProgrammerDialog* dialog);

// A transfer under way has ended (Done or Failed): the worker has put the
// button back to "Start".
bool TransferEnded(ScreenProgrammerDialog* dialog);
// The transfer ended Failed on the timing of a flip ("A flash came ..."):
// on a shared machine the worker or the X server may be held up, and the
// transmitter rightly gives up.
bool FailedOnTiming(ScreenProgrammerDialog* dialog);

// The worker has posted a report (texts, gauge, the end) that still waits
// in the dialog's queue for the loop to run it.
bool ReportQueued(ScreenProgrammerDialog* dialog);

// The latest transfer as the worker recorded it, decoded as a controller
// decodes what its sensor saw: each flip where the worker's looks found it
// on the screen (or, checked at the server only, where the server carried
// it out). Unlike a sampler looking at the screen from outside, the record
// misses no flip however briefly it was up.
Reception RecordedReception(ScreenProgrammerDialog* dialog);
// Every flip of the latest transfer showed on the screen.
bool EveryFlipShown(ScreenProgrammerDialog* dialog);

// Attempts at a transfer that keeps failing on its timing, in all.
constexpr int kTimingAttempts = 3;
// After attempt `attempt` failed on its timing: prints its reason ("timing
// retry: ...") and says whether another attempt follows; false (and a
// problem reported) after the last one.
bool RetryAfterTiming(ScreenProgrammerDialog* dialog, int attempt);

// Pumps the event loop and notes every change of what the dialog shows: the
// status text, the gauge, the panel's black half and the Start/Stop
// button, with the time, as often as the loop is pumped. What the screen
// showed flip by flip is the worker's record (RecordedReception), not this
// log: a test waits on states here and never judges the timing of a phase.
class Watcher {
public:
    struct Seen {
        double ms;
        std::string status;
        int gauge;
        bool blackHalfLight;
        std::string button;  // "Start" or "Stop"
    };

    explicit Watcher(ScreenProgrammerDialog* dialog);

    // Pumps and looks until cond() holds; false when timeoutMs passes first.
    bool Until(const std::function<bool()>& cond, int timeoutMs);
    void For(int ms);

    // Presses Start and pumps until reached() holds. A transfer that fails
    // on its timing first is started again, up to three attempts in all,
    // each retry printed with its reason; each attempt begins at
    // AttemptBegan() in the log. False (and a problem
    // reported) when reached() does not come: another failure, a transfer
    // that ended, timeoutMs of an attempt passed, or the timing failed
    // every time.
    bool StartUntil(const std::function<bool()>& reached, int timeoutMs = 20000);
    // StartUntil the transfer ends: Done, or Failed for a reason of another
    // kind than timing (which the caller then sees).
    bool StartToEnd(int timeoutMs = 20000);
    std::size_t AttemptBegan() const { return m_attemptBegan; }

    std::string Status() const { return m_log.back().status; }
    const std::vector<Seen>& Log() const { return m_log; }
    // The status texts in the order shown, from the log entry `from` on.
    std::vector<std::string> Statuses(std::size_t from = 0) const;

private:
    using Clock = std::chrono::steady_clock;

    // Notes what the dialog shows when it changed, or always.
    void Look(bool always = false);

    ScreenProgrammerDialog* m_dialog;
    Panel m_panel;
    Clock::time_point m_start = Clock::now();
    std::vector<Seen> m_log;
    std::size_t m_attemptBegan = 0;
};

// Another client of the X server, on a connection of its own: it unmaps and
// maps the dialog's window and sends it the close box's request, as a
// window manager or any other program may.
class OtherClient {
public:
    OtherClient();
    ~OtherClient();
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;

    bool Connected() const { return m_display != nullptr; }
    void Unmap(ScreenProgrammerDialog* dialog);
    void Map(ScreenProgrammerDialog* dialog);
    // WM_DELETE_WINDOW, as a window manager sends for a click on the close box.
    void CloseBox(ScreenProgrammerDialog* dialog);
    // A grey window of this client's over the dialog's panel, as a
    // notification or a menu might be; the dialog stays viewable under it.
    void Cover(ScreenProgrammerDialog* dialog);
    void Uncover();

private:
    XDisplay* m_display;
    XWindow m_cover = 0;
};

// Ways the dialog's window goes out of sight while it sends.
enum class Hiding {
    UnmappedByAnotherClient,  // XUnmapWindow from another connection; GTK takes it as iconified
    HiddenByTheToolkit,       // the toolkit's own Hide: GTK withdraws the window
};
const char* HidingName(Hiding hiding);
void Hide(ScreenProgrammerDialog* dialog, Hiding hiding, OtherClient& other);
// Maps the window again and waits until the rest picture is on screen.
bool ShowAgain(ScreenProgrammerDialog* dialog, Hiding hiding, OtherClient& other);

// Starts a transfer and hides the dialog once the gauge has reached
// `gauge`, then pumps until the transfer ends. A transfer that failed on
// its timing before the hiding took effect is shown and started again, as
// StartUntil does. True when it ended for another reason; the window is
// then still hidden.
bool SendThenHide(ScreenProgrammerDialog* dialog, Watcher& watch, Hiding hiding, OtherClient& other, int gauge);

// Ends the process with a message when it is still alive after `seconds`:
// a wait that must never hang (the dialog's destructor waiting for the
// worker) fails instead of hanging.
class Watchdog {
public:
    Watchdog(std::string what, int seconds);
    ~Watchdog();

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};

}  // namespace driver
