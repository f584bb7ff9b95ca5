#include "driver/programmer_watch.h"

#include <cstdio>
#include <cstdlib>

#include <wx/gauge.h>
#include <wx/stattext.h>

#include "common/x11_pixels.h"
#include "driver/access.h"
#include "driver/driver.h"
#include "programmer/screen_programmer.h"

// Last, and Xlib's macros that clash with C++ names dropped again.
#include <gdk/gdkx.h>
#undef Bool
#undef None
#undef Status

namespace driver {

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

Watcher::Watcher(ScreenProgrammerDialog* dialog) : m_dialog(dialog), m_panel(dialog)
{
    Look();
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

const Watcher::Seen* Watcher::First(const std::function<bool(const Seen&)>& match) const
{
    for (const Seen& seen : m_log) {
        if (match(seen)) {
            return &seen;
        }
    }
    return nullptr;
}

void Watcher::Look()
{
    const Seen seen{std::chrono::duration<double, std::milli>(Clock::now() - m_start).count(),
                    DialogAccess::Status(m_dialog)->GetLabel().utf8_string(), DialogAccess::Gauge(m_dialog)->GetValue(),
                    m_panel.BlackHalfIsLight()};
    m_sampler.Look(seen.ms, seen.blackHalfLight);
    if (m_log.empty() || seen.status != m_log.back().status || seen.gauge != m_log.back().gauge ||
        seen.blackHalfLight != m_log.back().blackHalfLight) {
        m_log.push_back(seen);
    }
}

Watchdog::Watchdog(std::string what, int seconds)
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

Watchdog::~Watchdog()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = true;
    }
    m_done.notify_one();
    m_thread.join();
}

}  // namespace driver
