// The ten phases of a byte as the transmitter sleeps them.
#include "programmer/line_code.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

using Phases = std::array<std::uint32_t, kPhasesPerByte>;

// Lengths stand in sending order: entries 0 and 1 are the lead-in, entry 2 + n is bit n, 50 ms for
// a 0 and 100 ms for a 1.
struct PhaseCase {
    std::uint8_t byte;
    Phases phases;
};

class PhaseLengths : public testing::TestWithParam<PhaseCase> {};

TEST_P(PhaseLengths, LeadInThenBitsLeastSignificantFirst)
{
    const PhaseCase& c = GetParam();
    EXPECT_EQ(PhaseLengthsMs(c.byte), c.phases);
    std::uint32_t sum = 0;
    for (std::uint32_t ms : c.phases) {
        sum += ms;
    }
    // Ties the two functions together: for 0x57, with five one bits, both must come to 10 x 50 + 5
    // x 50 = 750 ms.
    EXPECT_EQ(NominalByteMs(c.byte), sum);
}

// 0x01 and 0x80 set one bit at either end, so a reversed bit order fails. Test names carry the
// byte in decimal: 0x57 runs as x87.
INSTANTIATE_TEST_SUITE_P(Bytes, PhaseLengths,
                         testing::Values(PhaseCase{0x00, {50, 50, 50, 50, 50, 50, 50, 50, 50, 50}},
                                         PhaseCase{0xFF, {50, 50, 100, 100, 100, 100, 100, 100, 100, 100}},
                                         // Bits 0..7 of 0x57: 1 1 1 0 1 0 1 0.
                                         PhaseCase{0x57, {50, 50, 100, 100, 100, 50, 100, 50, 100, 50}},
                                         PhaseCase{0x01, {50, 50, 100, 50, 50, 50, 50, 50, 50, 50}},
                                         PhaseCase{0x80, {50, 50, 50, 50, 50, 50, 50, 50, 50, 100}}),
                         [](const testing::TestParamInfo<PhaseCase>& p) { return "x" + std::to_string(p.param.byte); });

}  // namespace
