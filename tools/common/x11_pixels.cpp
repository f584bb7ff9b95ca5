/*
 * Copies a rectangle of a window from the X server into packed RGB bytes. A screen read is the
 * same read of the root window. The fetched image's channel masks split each pixel value, and the
 * brightness lookup indexes the bytes in the order they were stored.
 */
#include "common/x11_pixels.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// One channel of a pixel, scaled to 0..255 whatever the visual's depth.
std::uint8_t Channel(unsigned long pixel, unsigned long mask)
{
    if (mask == 0) {
        return 0;
    }
    // The loop ends because the mask is not 0 here. Mask 0xF800 gives shift 11 and maximum 31, so
    // a field of 16 becomes 16 * 255 / 31 = 131.
    unsigned shift = 0;
    while (((mask >> shift) & 1u) == 0) {
        ++shift;
    }
    const unsigned long maximum = mask >> shift;
    return std::uint8_t(((pixel & mask) >> shift) * 255 / maximum);
}

}  // namespace

double RgbPixels::Brightness(int x, int y) const
{
    const std::size_t at = 3 * (std::size_t(y) * std::size_t(width) + std::size_t(x));
    return (rgb[at] + rgb[at + 1] + rgb[at + 2]) / (3.0 * 255.0);
}

std::optional<RgbPixels> ReadXPixels(XDisplay* display, XWindow window, int x, int y, int width, int height)
{
    // Set before the request: a rectangle outside the window is an X error. XGetImage waits for
    // the reply, so the error is counted before Caught() is asked.
    const XErrorTrap trap;
    XImage* image = XGetImage(display, window, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (image == nullptr || trap.Caught()) {
        if (image != nullptr) {
            XDestroyImage(image);
        }
        return std::nullopt;
    }
    RgbPixels pixels;
    pixels.width = width;
    pixels.height = height;
    pixels.rgb.reserve(3 * std::size_t(width) * std::size_t(height));
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const unsigned long pixel = XGetPixel(image, column, row);
            pixels.rgb.push_back(Channel(pixel, image->red_mask));
            pixels.rgb.push_back(Channel(pixel, image->green_mask));
            pixels.rgb.push_back(Channel(pixel, image->blue_mask));
        }
    }
    XDestroyImage(image);
    return pixels;
}

std::optional<RgbPixels> ReadScreenPixels(XDisplay* display, int x, int y, int width, int height)
{
    return ReadXPixels(display, DefaultRootWindow(display), x, y, width, height);
}
