/*
 * Builds a byte's phase lengths in one place and sums them for the totals, so these follow the
 * phases.
 */
#include "programmer/line_code.h"

std::uint32_t NominalByteMs(std::uint8_t byte)
{
    std::uint32_t ms = 0;
    for (std::uint32_t phase : PhaseLengthsMs(byte))
        ms += phase;
    return ms;
}

std::uint64_t NominalTransmissionMs(const std::vector<std::uint8_t>& image)
{
    std::uint64_t ms = kCountdownMs;
    for (std::uint8_t byte : image)
        ms += NominalByteMs(byte);
    return ms;
}

std::array<std::uint32_t, kPhasesPerByte> PhaseLengthsMs(std::uint8_t byte)
{
    std::array<std::uint32_t, kPhasesPerByte> phases{};
    phases[0] = kShortPhaseMs;  // lead-in: rest, then inverted
    phases[1] = kShortPhaseMs;
    // Bit 0 goes first: 0x57 gives 100, 100, 100, 50, 100, 50, 100, 50.
    for (int bit = 0; bit < 8; ++bit)
        phases[2 + bit] = ((byte >> bit) & 1u) ? kLongPhaseMs : kShortPhaseMs;
    return phases;
}
