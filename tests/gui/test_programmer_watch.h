#pragma once
// Shared by the screen programmer's GUI tests: reaching the dialog's
// controls, reading the panel back from the screen as a camera would, a log
// of what the dialog showed while the loop was pumped, and a watchdog that
// turns a hang into a failure.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gdk/gdk.h>
#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/stattext.h>

#include "harness.h"
#include "common/line_decoder.h"
#include "programmer/screen_programmer.h"
#include "programmer/screen_programmer_dialog.h"

// Reaches the dialog's controls.
struct DialogParts : ScreenProgrammerDialog {
    static wxStaticText* Status(ScreenProgrammerDialog* d) { return d->*(&DialogParts::m_statusText); }
    static wxGauge* Gauge(ScreenProgrammerDialog* d) { return d->*(&DialogParts::m_gauge); }
    static ScreenProgrammer* Screen(ScreenProgrammerDialog* d) { return d->*(&DialogParts::m_screen); }
    static wxButton* StartStop(ScreenProgrammerDialog* d) { return d->*(&DialogParts::m_buttonStartStop); }
};

inline wxButton* ExitButton(ScreenProgrammerDialog* dialog)
{
    return dynamic_cast<wxButton*>(dialog->FindWindow(wxID_OK));
}

// What the screen shows at a point: read from the X server's frame buffer,
// so only what was really drawn (and flushed) counts.
inline bool ScreenIsLight(const wxPoint& point)
{
    GdkWindow* root = gdk_get_default_root_window();
    GdkPixbuf* pixel = gdk_pixbuf_get_from_window(root, point.x, point.y, 1, 1);
    if (pixel == nullptr) {
        ADD_FAILURE() << "cannot read the screen at " << point.x << "," << point.y;
        return false;
    }
    const guchar* rgb = gdk_pixbuf_read_pixels(pixel);
    const bool light = rgb[0] + rgb[1] + rgb[2] >= 3 * 128;
    g_object_unref(pixel);
    return light;
}

// The middles of the panel's two halves (black and white in the rest picture).
class Panel {
public:
    explicit Panel(ScreenProgrammerDialog* dialog) : m_screen(DialogParts::Screen(dialog)) {}
    bool BlackHalfIsLight() const { return ScreenIsLight(At(1)); }
    bool WhiteHalfIsLight() const { return ScreenIsLight(At(3)); }

private:
    wxPoint At(int quarter) const
    {
        const wxSize size = m_screen->GetSize();
        return m_screen->GetScreenPosition() + wxPoint(size.GetWidth() * quarter / 4, size.GetHeight() / 2);
    }
    ScreenProgrammer* m_screen;
};

// Builds the dialog as the Program command does and shows it (not modally:
// the tests drive the loop), then waits until the rest picture is on screen.
inline std::unique_ptr<ScreenProgrammerDialog> ShowProgrammer(wxWindow* parent, const std::vector<std::uint8_t>& image)
{
    auto dialog = std::make_unique<ScreenProgrammerDialog>(parent);
    dialog->SetProgramImage(image);
    dialog->Show();
    Panel panel(dialog.get());
    const bool painted = harness::PumpUntil(
        [&] { return dialog->IsShownOnScreen() && !panel.BlackHalfIsLight() && panel.WhiteHalfIsLight(); }, 5000);
    if (!painted) {
        ADD_FAILURE() << "the dialog did not show its rest picture";
        return nullptr;
    }
    return dialog;
}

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

    explicit Watcher(ScreenProgrammerDialog* dialog) : m_dialog(dialog), m_panel(dialog) { Look(); }

    bool Until(const std::function<bool()>& cond, int timeoutMs)
    {
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (true) {
            harness::Pump();
            Look();
            if (cond()) {
                return true;
            }
            if (Clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    void For(int ms)
    {
        Until([] { return false; }, ms);
    }

    std::string Status() const { return m_log.back().status; }
    const std::vector<Seen>& Log() const { return m_log; }
    // The status texts in the order shown.
    std::vector<std::string> Statuses() const
    {
        std::vector<std::string> statuses;
        for (const Seen& seen : m_log) {
            if (statuses.empty() || statuses.back() != seen.status) {
                statuses.push_back(seen.status);
            }
        }
        return statuses;
    }
    const Seen* First(const std::function<bool(const Seen&)>& match) const
    {
        for (const Seen& seen : m_log) {
            if (match(seen)) {
                return &seen;
            }
        }
        return nullptr;
    }
    // The panel's black half as a light sensor on it saw it: the first look
    // and the looks on both sides of each change.
    const std::vector<LineSample>& Samples() const { return m_samples; }

private:
    using Clock = std::chrono::steady_clock;

    void Look()
    {
        Seen seen{std::chrono::duration<double, std::milli>(Clock::now() - m_start).count(),
                  DialogParts::Status(m_dialog)->GetLabel().utf8_string(), DialogParts::Gauge(m_dialog)->GetValue(),
                  m_panel.BlackHalfIsLight()};
        const LineSample look{seen.ms, seen.blackHalfLight};
        if (m_samples.empty()) {
            m_samples.push_back(look);
        } else if (look.light != m_samples.back().light) {
            if (m_lastLook.timeMs != m_samples.back().timeMs) {
                m_samples.push_back(m_lastLook);
            }
            m_samples.push_back(look);
        }
        m_lastLook = look;
        if (m_log.empty() || seen.status != m_log.back().status || seen.gauge != m_log.back().gauge ||
            seen.blackHalfLight != m_log.back().blackHalfLight) {
            m_log.push_back(seen);
        }
    }

    ScreenProgrammerDialog* m_dialog;
    Panel m_panel;
    Clock::time_point m_start = Clock::now();
    std::vector<Seen> m_log;
    std::vector<LineSample> m_samples;
    LineSample m_lastLook;
};

// Ends the test process with a message when it is still alive after
// `seconds`: a wait that must never hang (the dialog's destructor waiting
// for the worker) fails instead of hanging.
class Watchdog {
public:
    Watchdog(std::string what, int seconds)
        : m_thread([this, what = std::move(what), seconds] {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (!m_done.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_finished; })) {
                  std::fprintf(stderr, "WATCHDOG: %s did not end within %d s\n", what.c_str(), seconds);
                  std::fflush(stderr);
                  std::_Exit(3);
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_one();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};
