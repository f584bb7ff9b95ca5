#pragma once
// The screen programmer watched from outside: its panel read back from the
// screen as a camera would see it, a log of what the dialog showed while
// the loop was pumped, and a watchdog that turns a hang into an ending.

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

#include "common/change_sampler.h"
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
    bool WhiteHalfIsLight() const { return ScreenIsLight(At(3)); }

private:
    wxPoint At(int quarter) const;
    ScreenProgrammer* m_screen;
};

// Builds the dialog as the Program command does and shows it (not modally:
// the caller drives the loop), then waits until the rest picture is on
// screen; nothing when it does not come.
std::unique_ptr<ScreenProgrammerDialog> ShowProgrammer(wxWindow* parent, const std::vector<std::uint8_t>& image);

// Pumps the event loop and notes every change of what the dialog shows: the
// status text, the gauge and the panel's black half, with the time.
class Watcher {
public:
    struct Seen {
        double ms;
        std::string status;
        int gauge;
        bool blackHalfLight;
    };

    explicit Watcher(ScreenProgrammerDialog* dialog);

    // Pumps and looks until cond() holds; false when timeoutMs passes first.
    bool Until(const std::function<bool()>& cond, int timeoutMs);
    void For(int ms);

    std::string Status() const { return m_log.back().status; }
    const std::vector<Seen>& Log() const { return m_log; }
    // The status texts in the order shown, from the log entry `from` on.
    std::vector<std::string> Statuses(std::size_t from = 0) const;
    const Seen* First(const std::function<bool(const Seen&)>& match) const;
    // The panel's black half as a light sensor on it saw it.
    const std::vector<LineSample>& Samples() const { return m_sampler.Samples(); }

private:
    using Clock = std::chrono::steady_clock;

    void Look();

    ScreenProgrammerDialog* m_dialog;
    Panel m_panel;
    Clock::time_point m_start = Clock::now();
    std::vector<Seen> m_log;
    ChangeSampler m_sampler;
};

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
