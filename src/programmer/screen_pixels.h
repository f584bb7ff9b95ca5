#pragma once
// Reading the panel's two pictures back from the screen: pixel values as the
// X server hands them over (ZPixmap data), their brightness, and which of
// the two pictures the two points either side of the panel's middle show.
// No toolkit and no X headers here.

#include <cstddef>
#include <cstdint>

// How the server lays out one pixel: its size, byte order and colour masks.
struct PixelFormat {
    int bitsPerPixel = 32;  // 8, 16, 24 or 32
    bool msbFirst = false;  // the server's image byte order
    std::uint32_t redMask = 0xFF0000;
    std::uint32_t greenMask = 0x00FF00;
    std::uint32_t blueMask = 0x0000FF;
};

// The value of pixel `x` of a row of ZPixmap data (`size` bytes); 0 when
// the row is too short.
std::uint32_t PixelAt(const std::uint8_t* row, std::size_t size, int x, const PixelFormat& format);

// 0 for black, 1 for white: the mean of the three channels.
double Brightness(std::uint32_t pixel, const PixelFormat& format);

// The value to draw a colour with in a window of `depth` bits: the three
// channels from 0 to 1, and any bits beyond the masks (a 32-bit window's
// alpha) set, so that the colour is opaque.
std::uint32_t PixelOf(double red, double green, double blue, int depth, const PixelFormat& format);

// Which picture of the panel a look at the screen saw, from the brightness
// of a point just left of the middle and one just right of it.
enum class PanelPicture {
    Rest,      // left dark, right light
    Inverted,  // left light, right dark
    Neither,   // anything else: covered, blanked, dimmed, not drawn
};
PanelPicture ClassifyPanel(double leftBrightness, double rightBrightness);
