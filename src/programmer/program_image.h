#pragma once
// The program image: the exact bytes the controller receives. No toolkit here.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "editor/color_step.h"

// The controller's memory: an image of more bytes is refused by Program.
constexpr std::size_t kDeviceMemoryBytes = 128;

// Size of the image for a number of steps: 8 + 6 per step.
constexpr std::size_t ProgramImageSize(std::size_t steps)
{
    return 8 + 6 * steps;
}

// Appends the 6-byte record of one step (24-bit timing word, then R, G, B).
void AppendStepRecord(std::vector<std::uint8_t>& image, const ColorStep& step);

// Fills the (empty) image with both sequences, normal first, inside the two
// frames with their lengths, offsets and checksums. Never fails.
void EncodeProgramImage(const std::vector<ColorStep>& normal, const std::vector<ColorStep>& switched,
                        std::vector<std::uint8_t>& image);
