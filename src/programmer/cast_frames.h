#pragma once
// What the screen reader makes of a desktop's screen-cast stream, without
// the stream itself: which monitor shows the panel, where the panel's two
// points lie in a frame of it, what picture a frame shows there, and how
// long frames take to arrive, from which the reader tells that nothing new
// was shown up to a time. No toolkit, no GLib and no PipeWire here.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "programmer/screen_pixels.h"

// A rectangle of the desktop's global layout (the compositor's logical
// coordinates, which are XWayland's root window coordinates).
struct CastArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool Contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
};

// A monitor as the compositor lays it out: the connector that names it
// ("DP-1", "LVDS1") and its place.
struct CastMonitor {
    std::string connector;
    CastArea area;
};

// The monitor that shows the point, when one does: the first that contains
// it (monitors that mirror each other show the same).
std::optional<CastMonitor> MonitorAt(const std::vector<CastMonitor>& monitors, int x, int y);

// The order of the bytes of a frame's 32-bit pixels, as the stream and the
// compositor agreed on it; a byte of alpha counts as padding.
enum class CastPixelOrder {
    BGRx,  // blue first in memory: BGRx and BGRA
    RGBx,  // RGBx and RGBA
    xRGB,  // xRGB and ARGB
    xBGR,  // xBGR and ABGR
};
// The layout of such a pixel for PixelAt and Brightness.
PixelFormat CastPixelFormat(CastPixelOrder order);

// The frame's pixel that shows a point of the layout, for a stream that
// shows `area` in frames of `frameWidth` x `frameHeight` pixels (more
// pixels than the area where the monitor is scaled). Nothing when the
// point is outside the area or the frame.
struct FramePixel {
    int x = 0;
    int y = 0;
};
std::optional<FramePixel> FramePixelOf(const CastArea& area, int frameWidth, int frameHeight, int x, int y);

// One frame's memory: rows of 32-bit pixels.
struct FrameImage {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;  // bytes from data on
    int stride = 0;        // bytes from one row to the next
    int width = 0;
    int height = 0;
    PixelFormat format;
};

// What a frame shows at the panel's two points (in frame pixels, on one
// row): false when they are not both in the frame.
bool PanelInFrame(const FrameImage& frame, FramePixel left, FramePixel right, PanelPicture& picture);

// How late frames arrive after the compositor showed them, and so up to
// when nothing new was shown when no frame has come.
//
// A compositor's screen cast sends a frame whenever it paints the monitor
// and only then: a screen on which nothing changes sends none. So "no frame
// has arrived by now" says "nothing new was shown up to now less the time a
// frame takes to arrive". That time is taken from the frames themselves:
// the longest any recent one took, with a margin; until there are enough
// of them, a generous one.
class CastDelivery {
public:
    using Clock = std::chrono::steady_clock;

    // A frame the compositor showed at `shown` arrived at `arrived`.
    void Arrived(Clock::time_point shown, Clock::time_point arrived);
    // The longest a frame may take to arrive, as far as the frames so far
    // tell.
    Clock::duration LagBound() const;
    // Every frame shown up to the time returned has arrived, when none more
    // has come by `now`.
    Clock::time_point QuietUntil(Clock::time_point now) const { return now - LagBound(); }
    std::size_t Count() const { return m_count; }

    // The frames that count: the last ones.
    static constexpr std::size_t kWindow = 64;
    // Below this many frames, the bound is the default.
    static constexpr std::size_t kEnough = 8;
    static constexpr Clock::duration kDefaultBound = std::chrono::milliseconds(100);
    // Added to the longest lag seen, and the least bound there is.
    static constexpr Clock::duration kMargin = std::chrono::milliseconds(5);
    // The bound never grows past this: a frame held up longer (the machine
    // stalled) says the machine stalled, not that frames take that long.
    static constexpr Clock::duration kMostBound = std::chrono::milliseconds(250);

private:
    Clock::duration m_lags[kWindow] = {};
    std::size_t m_count = 0;
};
