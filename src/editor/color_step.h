#pragma once
// One colour step of a sequence, as a value: what a row holds, what a
// project file stores and what the program image encodes. No toolkit here.

#include <cstdint>

// Time in milliseconds, fade flag, 8-bit RGB.
struct ColorStep {
    std::uint32_t timeMs = 0;
    bool fade = false;
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    friend bool operator==(const ColorStep& a, const ColorStep& b)
    {
        return a.timeMs == b.timeMs && a.fade == b.fade && a.red == b.red && a.green == b.green && a.blue == b.blue;
    }
    friend bool operator!=(const ColorStep& a, const ColorStep& b) { return !(a == b); }
};
