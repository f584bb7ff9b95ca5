#pragma once
// What the X server shows, read back as a camera or a screenshot sees it:
// only what was really drawn counts. Plain Xlib, no toolkit.

#include <cstdint>
#include <optional>
#include <vector>

#include "common/x11_window.h"

struct RgbPixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // three bytes a pixel, row by row from the top

    // 0 for black to 1 for white: the mean of the three channels.
    double Brightness(int x, int y) const;
};

// A rectangle of a window's pixels, in the window's own coordinates;
// nothing when it cannot be read (the window is gone, the rectangle reaches
// outside it).
std::optional<RgbPixels> ReadXPixels(XDisplay* display, XWindow window, int x, int y, int width, int height);
// The same of the whole screen (the root window), in screen coordinates.
std::optional<RgbPixels> ReadScreenPixels(XDisplay* display, int x, int y, int width, int height);
