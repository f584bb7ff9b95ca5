/*
 * Turns raw image bytes into a verdict on the panel's picture, and colours into pixel values.
 * PixelAt's result feeds Brightness, and two brightnesses feed ClassifyPanel; PixelOf goes the
 * other way. Both directions place a channel by its mask alone, and no state is kept between
 * calls.
 */
#include "programmer/screen_pixels.h"

namespace {

// A channel's value from 0 to 1.
double Channel(std::uint32_t pixel, std::uint32_t mask)
{
    if (mask == 0) {
        return 0;
    }
    int shift = 0;
    // Ends only because a zero mask has returned above. Mask 0x00FF00 gives shift 8 and max 255.
    while (((mask >> shift) & 1u) == 0) {
        ++shift;
    }
    const std::uint32_t max = mask >> shift;
    return double((pixel & mask) >> shift) / double(max);
}

std::uint32_t ChannelBits(double value, std::uint32_t mask)
{
    if (mask == 0) {
        return 0;
    }
    int shift = 0;
    while (((mask >> shift) & 1u) == 0) {
        ++shift;
    }
    const std::uint32_t max = mask >> shift;
    const double clamped = value < 0 ? 0 : value > 1 ? 1 : value;
    // Adding 0.5 rounds to nearest: 0.5 under an 8-bit mask gives 128.
    return (std::uint32_t(clamped * max + 0.5) << shift) & mask;
}

// Darker than this is dark, lighter than the other is light; what lies
// between (a dimmed or half-covered panel) is neither.
constexpr double kDarkBelow = 0.35;
constexpr double kLightAbove = 0.65;

}  // namespace

std::uint32_t PixelAt(const std::uint8_t* row, std::size_t size, int x, const PixelFormat& format)
{
    const int bytes = format.bitsPerPixel / 8;
    // The whole pixel must fit: at 24 bits, x = 2 needs 9 bytes.
    if (x < 0 || bytes < 1 || bytes > 4 || std::size_t(x + 1) * std::size_t(bytes) > size) {
        return 0;
    }
    const std::uint8_t* at = row + std::size_t(x) * std::size_t(bytes);
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        // Takes the most significant byte first, whichever end it is stored at.
        const int from = format.msbFirst ? i : bytes - 1 - i;
        value = (value << 8) | at[from];
    }
    return value;
}

double Brightness(std::uint32_t pixel, const PixelFormat& format)
{
    return (Channel(pixel, format.redMask) + Channel(pixel, format.greenMask) + Channel(pixel, format.blueMask)) / 3;
}

std::uint32_t PixelOf(double red, double green, double blue, int depth, const PixelFormat& format)
{
    const std::uint32_t colours = format.redMask | format.greenMask | format.blueMask;
    // Shifting a 32-bit value by 32 is undefined, hence the separate case.
    const std::uint32_t all = depth >= 32 ? 0xFFFFFFFFu : (std::uint32_t(1) << depth) - 1;
    return ChannelBits(red, format.redMask) | ChannelBits(green, format.greenMask) |
           ChannelBits(blue, format.blueMask) | (all & ~colours);
}

PanelPicture ClassifyPanel(double leftBrightness, double rightBrightness)
{
    const bool leftDark = leftBrightness < kDarkBelow;
    const bool leftLight = leftBrightness > kLightAbove;
    const bool rightDark = rightBrightness < kDarkBelow;
    const bool rightLight = rightBrightness > kLightAbove;
    // Both comparisons are strict, so a brightness of exactly 0.35 or 0.65 ends as Neither.
    if (leftDark && rightLight) {
        return PanelPicture::Rest;
    }
    if (leftLight && rightDark) {
        return PanelPicture::Inverted;
    }
    return PanelPicture::Neither;
}
