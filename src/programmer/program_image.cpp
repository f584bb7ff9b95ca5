#include "programmer/program_image.h"

namespace {

// The two offsets count from the first payload byte (the switched offset).
constexpr std::size_t kPayloadStart = 4;
constexpr std::uint8_t kStartByte = 0x57;  // 'W'
constexpr std::uint32_t kFadeBit = 1u << 23;
constexpr std::uint32_t kTimeMask = kFadeBit - 1;

std::uint8_t LowByte(std::size_t value)
{
    return static_cast<std::uint8_t>(value & 0xFFu);
}

std::uint8_t SumFrom(const std::vector<std::uint8_t>& image, std::size_t first)
{
    unsigned sum = 0;
    for (std::size_t i = first; i < image.size(); ++i)
        sum += image[i];
    return static_cast<std::uint8_t>(sum & 0xFFu);
}

}  // namespace

void AppendStepRecord(std::vector<std::uint8_t>& image, const ColorStep& step)
{
    // Only 23 bits of time fit beside the fade bit; longer times wrap.
    const std::uint32_t word = (step.timeMs & kTimeMask) | (step.fade ? kFadeBit : 0u);
    image.push_back(static_cast<std::uint8_t>(word >> 16));
    image.push_back(static_cast<std::uint8_t>(word >> 8));
    image.push_back(static_cast<std::uint8_t>(word));
    image.push_back(step.red);
    image.push_back(step.green);
    image.push_back(step.blue);
}

void EncodeProgramImage(const std::vector<ColorStep>& normal, const std::vector<ColorStep>& switched,
                        std::vector<std::uint8_t>& image)
{
    // Header: outer start, outer length, inner start, inner length,
    // switched offset, end offset; the lengths and offsets are filled in below.
    image.clear();
    image.reserve(ProgramImageSize(normal.size() + switched.size()));
    image.insert(image.end(), {kStartByte, 0x00, kStartByte, 0x00, 0x00, 0x00});

    for (const ColorStep& step : normal)
        AppendStepRecord(image, step);
    image[4] = LowByte(image.size() - kPayloadStart);

    for (const ColorStep& step : switched)
        AppendStepRecord(image, step);
    image[5] = LowByte(image.size() - kPayloadStart);
    // The inner length is set before the inner checksum is summed, so the
    // checksum covers it; the outer length waits until the inner checksum is
    // in place and is then covered by the outer checksum.
    image[3] = LowByte(image.size() - 3);
    image.push_back(SumFrom(image, 3));
    image[1] = LowByte(image.size() - 2);
    image.push_back(SumFrom(image, 1));
}
