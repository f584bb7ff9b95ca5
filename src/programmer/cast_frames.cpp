/*
 * Maps a point of the desktop layout to a pixel of a cast frame, judges the panel from two such
 * pixels, and bounds how late frames arrive. MonitorAt gives the area that FramePixelOf scales to
 * the frame's size; PanelInFrame reads the pixels through a format such as CastPixelFormat builds.
 * CastDelivery shares no state with these: Arrived records lags, and LagBound turns them into the
 * bound QuietUntil subtracts.
 */
#include "programmer/cast_frames.h"

#include <algorithm>

std::optional<CastMonitor> MonitorAt(const std::vector<CastMonitor>& monitors, int x, int y)
{
    for (const CastMonitor& monitor : monitors) {
        if (monitor.area.Contains(x, y)) {
            return monitor;
        }
    }
    return std::nullopt;
}

PixelFormat CastPixelFormat(CastPixelOrder order)
{
    // PixelAt reads the four bytes least significant first, so the first
    // byte in memory is the value's lowest.
    PixelFormat format;
    format.bitsPerPixel = 32;
    format.msbFirst = false;
    switch (order) {
        case CastPixelOrder::BGRx:
            format.redMask = 0x00FF0000;
            format.greenMask = 0x0000FF00;
            format.blueMask = 0x000000FF;
            break;
        case CastPixelOrder::RGBx:
            format.redMask = 0x000000FF;
            format.greenMask = 0x0000FF00;
            format.blueMask = 0x00FF0000;
            break;
        // The padding byte comes first in memory, so it is the value's lowest and red starts at
        // bit 8.
        case CastPixelOrder::xRGB:
            format.redMask = 0x0000FF00;
            format.greenMask = 0x00FF0000;
            format.blueMask = 0xFF000000;
            break;
        case CastPixelOrder::xBGR:
            format.redMask = 0xFF000000;
            format.greenMask = 0x00FF0000;
            format.blueMask = 0x0000FF00;
            break;
    }
    return format;
}

std::optional<FramePixel> FramePixelOf(const CastArea& area, int frameWidth, int frameHeight, int x, int y)
{
    if (!area.Contains(x, y) || frameWidth <= 0 || frameHeight <= 0) {
        return std::nullopt;
    }
    // The middle of the layout's pixel, in frame pixels: a monitor scaled
    // by 2 shows each layout pixel as 2 x 2 frame pixels.
    const auto scaled = [](int offset, int frameSize, int areaSize) {
        // Offset 3 in an area 100 wide, shown 200 wide, gives 7 * 200 / 200 = 7. The 64-bit
        // product keeps large sizes from overflowing int.
        return int((2 * std::int64_t(offset) + 1) * frameSize / (2 * std::int64_t(areaSize)));
    };
    FramePixel pixel{scaled(x - area.x, frameWidth, area.width), scaled(y - area.y, frameHeight, area.height)};
    if (pixel.x >= frameWidth || pixel.y >= frameHeight) {
        return std::nullopt;
    }
    return pixel;
}

bool PanelInFrame(const FrameImage& frame, FramePixel left, FramePixel right, PanelPicture& picture)
{
    auto inside = [&](FramePixel p) { return p.x >= 0 && p.y >= 0 && p.x < frame.width && p.y < frame.height; };
    if (frame.data == nullptr || frame.stride <= 0 || !inside(left) || !inside(right) || left.y != right.y) {
        return false;
    }
    const std::size_t rowStart = std::size_t(left.y) * std::size_t(frame.stride);
    if (rowStart >= frame.size) {
        return false;
    }
    const std::uint8_t* row = frame.data + rowStart;
    // The buffer may end before a full stride, so the last row counts only the bytes it has.
    const std::size_t rowSize = std::min(frame.size - rowStart, std::size_t(frame.stride));
    const std::size_t needed = std::size_t(std::max(left.x, right.x) + 1) * 4;
    if (rowSize < needed) {
        return false;
    }
    const double leftBrightness = Brightness(PixelAt(row, rowSize, left.x, frame.format), frame.format);
    const double rightBrightness = Brightness(PixelAt(row, rowSize, right.x, frame.format), frame.format);
    picture = ClassifyPanel(leftBrightness, rightBrightness);
    return true;
}

void CastDelivery::Arrived(Clock::time_point shown, Clock::time_point arrived)
{
    // A frame stamped later than it arrived counts as no lag, not a negative one.
    const Clock::duration lag = std::max(Clock::duration::zero(), arrived - shown);
    // The slots form a ring: the 65th frame overwrites the first one's lag.
    m_lags[m_count % kWindow] = lag;
    ++m_count;
}

CastDelivery::Clock::duration CastDelivery::LagBound() const
{
    if (m_count < kEnough) {
        return kDefaultBound;
    }
    Clock::duration longest = Clock::duration::zero();
    // Until the ring is full, the slots from m_count on hold no lag yet.
    const std::size_t held = std::min(m_count, kWindow);
    for (std::size_t i = 0; i < held; ++i) {
        longest = std::max(longest, m_lags[i]);
    }
    // A longest lag of 20 ms gives 25 ms; one of 300 ms gives 250 ms.
    return std::min(kMostBound, longest + kMargin);
}
