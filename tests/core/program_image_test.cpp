/*
 * Checks the byte layout that EncodeProgramImage, AppendStepRecord and ProgramImageSize produce
 * for two colour sequences. Step and Encode build the inputs and return the image by value, so a
 * test can compare whole byte vectors. Small images are matched against literal bytes, while
 * larger ones go through ExpectConsistentFrames, which recomputes lengths, offsets and checksums
 * from the step counts. The remaining tests cover timing wraparound, appending, size arithmetic
 * and replacement of old content.
 */
#include "programmer/program_image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Unpacks rgb as 0xRRGGBB: 0xFF8000 gives red 0xFF, green 0x80, blue 0x00. The casts drop higher
// bits, so anything above bit 23 is ignored.
ColorStep Step(std::uint32_t timeMs, bool fade, std::uint32_t rgb)
{
    ColorStep step;
    step.timeMs = timeMs;
    step.fade = fade;
    step.red = static_cast<std::uint8_t>(rgb >> 16);
    step.green = static_cast<std::uint8_t>(rgb >> 8);
    step.blue = static_cast<std::uint8_t>(rgb);
    return step;
}

Bytes Encode(const std::vector<ColorStep>& normal, const std::vector<ColorStep>& switched)
{
    Bytes image;
    EncodeProgramImage(normal, switched, image);
    return image;
}

struct ImageCase {
    // Doubles as the test name suffix, so it must be unique within the suite and use only
    // characters that googletest accepts in names.
    const char* label;
    std::vector<ColorStep> normal;
    std::vector<ColorStep> switched;
    Bytes expected;
};

// googletest finds this overload by argument-dependent lookup and prints the label instead of a
// raw dump of the struct. It must stay in the same namespace as ImageCase.
void PrintTo(const ImageCase& c, std::ostream* out)
{
    *out << c.label;
}

class ProgramImageTest : public testing::TestWithParam<ImageCase> {};

TEST_P(ProgramImageTest, EncodesTheExactBytes)
{
    const ImageCase& c = GetParam();
    EXPECT_EQ(Encode(c.normal, c.switched), c.expected);
}

// In OneStepEach the image has 20 bytes, so the lengths are 20 - 3 = 0x11 and 20 - 5 = 0x0F. The
// offsets are 2 + 6 = 0x08 and 2 + 12 = 0x0E, and 1000 ms with fade becomes 0x80 0x03 0xE8.
INSTANTIATE_TEST_SUITE_P(
    Images, ProgramImageTest,
    testing::Values(ImageCase{"BothEmpty", {}, {}, {0x57, 0x05, 0x57, 0x03, 0x02, 0x02, 0x07, 0x6A}},
                    // One red step with fade, one blue step without.
                    ImageCase{"OneStepEach",
                              {Step(1000, true, 0xFF0000)},
                              {Step(500, false, 0x0000FF)},
                              {0x57, 0x11, 0x57, 0x0F, 0x08, 0x0E, 0x80, 0x03, 0xE8, 0xFF,
                               0x00, 0x00, 0x00, 0x01, 0xF4, 0x00, 0x00, 0xFF, 0x83, 0x6E}},
                    // Switched offset equals end offset.
                    ImageCase{"NormalOnly",
                              {Step(1000, true, 0xFF8000), Step(250, false, 0x0000FF)},
                              {},
                              {0x57, 0x11, 0x57, 0x0F, 0x0E, 0x0E, 0x80, 0x03, 0xE8, 0xFF,
                               0x80, 0x00, 0x00, 0x00, 0xFA, 0x00, 0x00, 0xFF, 0x0E, 0x84}},
                    // Switched offset 2.
                    ImageCase{"SwitchedOnly",
                              {},
                              {Step(2500, true, 0x123456)},
                              {0x57, 0x0B, 0x57, 0x09, 0x02, 0x08, 0x80, 0x09, 0xC4, 0x12, 0x34, 0x56, 0xFC, 0x5A}}),
    [](const testing::TestParamInfo<ImageCase>& p) { return std::string(p.param.label); });

// Both expectations hold the three big-endian timing bytes alone; the loop appends the colour
// bytes. They differ only in the top bit of the first byte: 1234570 is 0x12D68A, and fade turns
// 0x12 into 0x92.
struct TimingCase {
    std::uint32_t timeMs;
    Bytes withoutFade;
    Bytes withFade;
};

TEST(ProgramImage, TimingWordKeepsTheLow23BitsAndTheFadeBit)
{
    const TimingCase cases[] = {
        {8388600, {0x7F, 0xFF, 0xF8}, {0xFF, 0xFF, 0xF8}},
        {8388607, {0x7F, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}},  // 2^23 - 1, the longest unwrapped time
        {8388608, {0x00, 0x00, 0x00}, {0x80, 0x00, 0x00}},  // 2^23 wraps to 0
        {8388610, {0x00, 0x00, 0x02}, {0x80, 0x00, 0x02}},
        {1410064408, {0x0B, 0xE0, 0x18}, {0x8B, 0xE0, 0x18}},
        {4294966296, {0x7F, 0xFC, 0x18}, {0xFF, 0xFC, 0x18}},
        {4294967295, {0x7F, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}},
        {0, {0x00, 0x00, 0x00}, {0x80, 0x00, 0x00}},
        {1234570, {0x12, 0xD6, 0x8A}, {0x92, 0xD6, 0x8A}},
    };
    for (const TimingCase& c : cases) {
        for (bool fade : {false, true}) {
            Bytes record;
            AppendStepRecord(record, Step(c.timeMs, fade, 0xA1B2C3));
            Bytes expected = fade ? c.withFade : c.withoutFade;
            // A record is six bytes, with red, green and blue following the timing word.
            expected.insert(expected.end(), {0xA1, 0xB2, 0xC3});
            EXPECT_EQ(record, expected) << c.timeMs << " ms, fade " << fade;
        }
    }
}

TEST(ProgramImage, AppendStepRecordAppendsAtTheEnd)
{
    Bytes image = {0x01, 0x02};
    AppendStepRecord(image, Step(1, false, 0x040506));
    EXPECT_EQ(image, (Bytes{0x01, 0x02, 0x00, 0x00, 0x01, 0x04, 0x05, 0x06}));
}

TEST(ProgramImage, SizeIsEightPlusSixPerStep)
{
    for (std::size_t steps : {0u, 1u, 19u, 20u, 21u, 100u}) {
        // Any split between the sequences gives the same size.
        const std::vector<ColorStep> half(steps / 2, Step(1000, true, 0));
        // Takes the extra step when the count is odd: 19 splits into 9 and 10.
        const std::vector<ColorStep> rest(steps - steps / 2, Step(1000, true, 0));
        EXPECT_EQ(Encode(half, rest).size(), ProgramImageSize(steps));
        EXPECT_EQ(ProgramImageSize(steps), 8 + 6 * steps);
    }
    // Twenty steps fill the device memory exactly, 8 + 6 * 20 = 128 bytes. The size function still
    // reports 134 for 21 steps rather than capping it.
    EXPECT_EQ(ProgramImageSize(20), kDeviceMemoryBytes);
    EXPECT_EQ(ProgramImageSize(21), 134u);
}

// Recomputes each header field from the layout, independently of the
// encoder's order of steps.
void ExpectConsistentFrames(const Bytes& image, std::size_t normalSteps, std::size_t switchedSteps)
{
    const std::size_t n = image.size();
    // Fatal, so the indexing below runs only on an image of the expected size, which is at least 8
    // bytes.
    ASSERT_EQ(n, 8 + 6 * (normalSteps + switchedSteps));
    EXPECT_EQ(image[0], 0x57);
    EXPECT_EQ(image[1], static_cast<std::uint8_t>(n - 3));
    EXPECT_EQ(image[2], 0x57);
    EXPECT_EQ(image[3], static_cast<std::uint8_t>(n - 5));
    EXPECT_EQ(image[4], static_cast<std::uint8_t>(2 + 6 * normalSteps));
    EXPECT_EQ(image[5], static_cast<std::uint8_t>(2 + 6 * (normalSteps + switchedSteps)));
    unsigned inner = 0;
    // The inner sum starts at the second length byte and stops before the two checksums. For the
    // empty image it is 3 + 2 + 2 = 7.
    for (std::size_t i = 3; i <= n - 3; ++i)
        inner += image[i];
    EXPECT_EQ(image[n - 2], static_cast<std::uint8_t>(inner));
    unsigned outer = 0;
    // The outer sum also covers the inner checksum, so that one has to be computed first. The
    // leading 0x57 is left out.
    for (std::size_t i = 1; i <= n - 2; ++i)
        outer += image[i];
    EXPECT_EQ(image[n - 1], static_cast<std::uint8_t>(outer));
}

TEST(ProgramImage, OversizedImagesKeepTheLow8BitsOfLengthsAndOffsets)
{
    // 50 + 30 steps: n = 488, so lengths and offsets exceed one byte.
    std::vector<ColorStep> normal;
    std::vector<ColorStep> switched;
    for (std::uint32_t i = 0; i < 50; ++i)
        normal.push_back(Step(i * 977, i % 2 == 0, i * 0x010203u));
    for (std::uint32_t i = 0; i < 30; ++i)
        switched.push_back(Step(i * 12345, i % 3 == 0, 0xFFFFFF - i));
    const Bytes image = Encode(normal, switched);
    ExpectConsistentFrames(image, 50, 30);
    // 485 is 0x1E5, stored as 0xE5; the offset 302 below is 0x12E, stored as 0x2E.
    EXPECT_EQ(image[1], (488 - 3) & 0xFF);
    EXPECT_EQ(image[4], (2 + 300) & 0xFF);
}

TEST(ProgramImage, MovingAStepChangesRecordsAndChecksumsButNotTheSize)
{
    const ColorStep a = Step(1000, true, 0xFF8000);
    const ColorStep b = Step(250, false, 0x0000FF);
    const Bytes before = Encode({a, b}, {});
    const Bytes after = Encode({b, a}, {});
    ASSERT_EQ(before.size(), after.size());
    EXPECT_NE(before, after);
    ExpectConsistentFrames(after, 2, 0);
    // Records start at offset 6, so b occupies bytes 6 to 11 after the swap and 12 to 17 before
    // it. Its six bytes don't depend on position.
    EXPECT_EQ(Bytes(after.begin() + 6, after.begin() + 12), Bytes(before.begin() + 12, before.begin() + 18));
}

TEST(ProgramImage, EncodingReplacesWhateverTheImageHeld)
{
    // Starts non-empty to show that encoding discards old content, unlike AppendStepRecord, which
    // keeps it.
    Bytes image = {0xDE, 0xAD};
    EncodeProgramImage({}, {}, image);
    EXPECT_EQ(image, (Bytes{0x57, 0x05, 0x57, 0x03, 0x02, 0x02, 0x07, 0x6A}));
}

}  // namespace
