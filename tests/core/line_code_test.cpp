/*
 * Checks nominal durations against fixed figures: a byte lasts 500 ms plus 50 ms for each one bit,
 * wherever that bit stands.
 */
#include "programmer/line_code.h"

#include <gtest/gtest.h>

TEST(LineCode, NominalByteLengthGrowsWithOneBits)
{
    EXPECT_EQ(NominalByteMs(0x00), 500u);
    EXPECT_EQ(NominalByteMs(0x01), 550u);
    EXPECT_EQ(NominalByteMs(0x80), 550u);
    EXPECT_EQ(NominalByteMs(0x57), 750u);
    EXPECT_EQ(NominalByteMs(0xFF), 900u);
}

TEST(LineCode, TransmissionIsCountdownPlusEveryByte)
{
    // An empty image still takes the countdown; the eight bytes below add 5150 ms to it.
    EXPECT_EQ(NominalTransmissionMs({}), 3000u);
    // The image of two empty sequences: 57 05 57 03 02 02 07 6A.
    EXPECT_EQ(NominalTransmissionMs({0x57, 0x05, 0x57, 0x03, 0x02, 0x02, 0x07, 0x6A}),
              3000u + 750 + 600 + 750 + 600 + 550 + 550 + 650 + 700);
}
