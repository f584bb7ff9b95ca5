#pragma once
// The benchmark's program image: a document of `steps` colour steps with
// varied colours, times and fades (20 steps: the full 128 bytes), the same
// for the editor's dialog and the floor flasher.

#include <cstdint>
#include <vector>

#include "programmer/program_image.h"

inline std::vector<std::uint8_t> BenchImage(int steps)
{
    std::vector<ColorStep> normal;
    std::vector<ColorStep> switched;
    for (int i = 0; i < steps; ++i) {
        ColorStep step;
        step.timeMs = std::uint32_t(100 * (i + 1) * (i + 3));
        step.fade = i % 3 != 1;
        step.red = std::uint8_t(37 * i + 5);
        step.green = std::uint8_t(255 - 23 * i);
        step.blue = std::uint8_t(i * i * 7);
        (2 * i < steps ? normal : switched).push_back(step);
    }
    std::vector<std::uint8_t> image;
    EncodeProgramImage(normal, switched, image);
    return image;
}
