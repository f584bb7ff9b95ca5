// The receiver's decoder on synthetic traces of the panel: exact, with late
// flips and drifting phases, broken off, restarted; the frame checks; what
// a sampler keeps of its looks for the decoder; and the receiver's verdict:
// in time or not, and what it could not see.
#include "common/line_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/change_sampler.h"
#include "common/frame_model.h"
#include "common/hex.h"
#include "common/line_verdict.h"
#include "programmer/line_code.h"
#include "programmer/program_image.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes kEmptyDocument = {0x57, 0x05, 0x57, 0x03, 0x02, 0x02, 0x07, 0x6A};
const Bytes kTwoSteps = {0x57, 0x11, 0x57, 0x0F, 0x0E, 0x0E, 0x80, 0x03, 0xE8, 0xFF,
                         0x80, 0x00, 0x00, 0x00, 0xFA, 0x00, 0x00, 0xFF, 0x0E, 0x84};

// The largest image the controller takes: 20 steps, varied colours and times.
Bytes FullImage()
{
    std::vector<ColorStep> normal;
    std::vector<ColorStep> switched;
    for (int i = 0; i < 20; ++i) {
        ColorStep step;
        step.timeMs = std::uint32_t(250 * (i + 1) + 7 * i * i);
        step.fade = i % 3 == 0;
        step.red = std::uint8_t(i * 13);
        step.green = std::uint8_t(255 - i * 11);
        step.blue = std::uint8_t(i * i * 5);
        (i < 12 ? normal : switched).push_back(step);
    }
    Bytes image;
    EncodeProgramImage(normal, switched, image);
    return image;
}

// The flip times of sending `image`, as the transmitter's loop sleeps them,
// when its Start came at `startMs` (the countdown and byte 0's phase 0 are
// rest). `jitter` gives each phase's length from its nominal one.
std::vector<double> FlipTimes(
    const Bytes& image, double startMs, const std::function<double(double)>& jitter = [](double ms) { return ms; })
{
    std::vector<double> flips;
    double t = startMs + kCountdownMs;
    for (std::uint8_t byte : image) {
        const auto phases = PhaseLengthsMs(byte);
        for (int phase = 0; phase < kPhasesPerByte; ++phase) {
            if (phase > 0) {
                flips.push_back(t);
            }
            t += jitter(phases[std::size_t(phase)]);
        }
        flips.push_back(t);  // the closing flip
    }
    return flips;
}

// What a receiver sampling every `periodMs` sees. The level alternates at
// each flip, starting from the rest level.
std::vector<LineSample> Sample(const std::vector<double>& flips, double endMs, bool restLight = false,
                               double periodMs = 1)
{
    std::vector<LineSample> samples;
    std::size_t passed = 0;
    for (double t = 0; t <= endMs; t += periodMs) {
        while (passed < flips.size() && flips[passed] <= t) {
            ++passed;
        }
        samples.push_back({t, passed % 2 == 0 ? restLight : !restLight});
    }
    return samples;
}

double EndOf(const std::vector<double>& flips)
{
    return flips.empty() ? 1000 : flips.back() + 200;
}

}  // namespace

struct ExactCase {
    const char* name;
    Bytes image;
    bool restLight;
};

void PrintTo(const ExactCase& c, std::ostream* out)
{
    *out << c.name;
}

class DecodeExact : public testing::TestWithParam<ExactCase> {};

TEST_P(DecodeExact, ReceivesEveryByteVerifiesAndTimesEverySegment)
{
    const ExactCase& c = GetParam();
    const std::vector<double> flips = FlipTimes(c.image, 0);
    const Reception reception = DecodeLine(Sample(flips, EndOf(flips), c.restLight));

    EXPECT_EQ(reception.restLight, c.restLight);
    ASSERT_EQ(reception.transmissions.size(), 1u);
    const Transmission& t = reception.transmissions[0];
    EXPECT_EQ(t.bytes, c.image);
    EXPECT_FALSE(t.brokenOff);
    EXPECT_TRUE(t.leadInFaults.empty());
    EXPECT_EQ(t.Complete(), CheckProgramImage(c.image).Verified());
    // Ten segments a byte, less byte 0's rest lead-in, which is the countdown.
    ASSERT_EQ(t.segments.size(), kPhasesPerByte * c.image.size() - 1);
    EXPECT_EQ(t.segments[0].kind, SegmentKind::InvertedLeadIn);
    for (std::size_t i = 0; i < t.segments.size(); ++i) {
        const Segment& segment = t.segments[i];
        EXPECT_NEAR(segment.ErrorMs(), 0, 1.0) << SegmentKindName(segment.kind) << " of byte " << segment.byteIndex;
        // Byte 0 begins at its phase 1; every other byte at phase 0.
        EXPECT_EQ(segment.byteIndex, (i + 1) / kPhasesPerByte);
        EXPECT_EQ(segment.phase, int((i + 1) % kPhasesPerByte));
        // Bounded by two flips, each between two looks 1 ms apart.
        EXPECT_DOUBLE_EQ(segment.measuredMs, segment.endMs - segment.startMs);
        EXPECT_DOUBLE_EQ(segment.startGapMs, 1.0);
        EXPECT_DOUBLE_EQ(segment.endGapMs, 1.0);
        EXPECT_DOUBLE_EQ(segment.UncertaintyMs(), 1.0);
        if (i > 0) {
            EXPECT_DOUBLE_EQ(segment.startMs, t.segments[i - 1].endMs);
        }
    }
    EXPECT_EQ(reception.flipsMs.size(), t.segments.size() + 1);
    const double nominal = double(NominalTransmissionMs(c.image)) - kCountdownMs - kShortPhaseMs;
    EXPECT_DOUBLE_EQ(t.NominalMs(), nominal);
    EXPECT_NEAR(t.MeasuredMs(), nominal, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Images, DecodeExact,
                         testing::Values(ExactCase{"EmptyDocumentOnBlackHalf", kEmptyDocument, false},
                                         ExactCase{"EmptyDocumentOnWhiteHalf", kEmptyDocument, true},
                                         ExactCase{"TwoSteps", kTwoSteps, false},
                                         ExactCase{"FullImage", FullImage(), false},
                                         ExactCase{"AllZeroAndAllOneBytes", Bytes{0x00, 0xFF, 0x00}, false}),
                         [](const testing::TestParamInfo<ExactCase>& p) { return std::string(p.param.name); });

TEST(DecodeLine, EmptyDocumentTakesItsNominalTime)
{
    // 8150 ms from Start: 3000 countdown, 8 x 500, 23 one bits x 50.
    EXPECT_EQ(NominalTransmissionMs(kEmptyDocument), 8150u);
    const std::vector<double> flips = FlipTimes(kEmptyDocument, 0);
    EXPECT_DOUBLE_EQ(flips.back(), 8150);
    EXPECT_EQ(flips.size(), 80u);
}

TEST(DecodeLine, ZeroAndOneBytesGiveShortAndLongSegments)
{
    const std::vector<double> flips = FlipTimes({0x00, 0xFF}, 0);
    const Transmission t = DecodeLine(Sample(flips, EndOf(flips))).transmissions.at(0);
    std::vector<SegmentKind> kinds;
    for (const Segment& segment : t.segments) {
        kinds.push_back(segment.kind);
    }
    using K = SegmentKind;
    const std::vector<SegmentKind> expected = {K::InvertedLeadIn, K::ZeroBit, K::ZeroBit, K::ZeroBit, K::ZeroBit,
                                               K::ZeroBit,        K::ZeroBit, K::ZeroBit, K::ZeroBit, K::RestLeadIn,
                                               K::InvertedLeadIn, K::OneBit,  K::OneBit,  K::OneBit,  K::OneBit,
                                               K::OneBit,         K::OneBit,  K::OneBit,  K::OneBit};
    EXPECT_EQ(kinds, expected);
    EXPECT_EQ(t.segments[9].byteIndex, 1u);
}

TEST(DecodeLine, TheLooksAroundEachChangeDecodeLikeEverySample)
{
    const std::vector<double> flips = FlipTimes(kTwoSteps, 0);
    const std::vector<LineSample> every = Sample(flips, EndOf(flips));
    std::vector<LineSample> aroundChanges = {every.front()};
    for (std::size_t i = 1; i < every.size(); ++i) {
        if (every[i].light != every[i - 1].light) {
            aroundChanges.push_back(every[i - 1]);
            aroundChanges.push_back(every[i]);
        }
    }
    const Reception fromEvery = DecodeLine(every);
    const Reception fromChanges = DecodeLine(aroundChanges);
    ASSERT_EQ(fromChanges.transmissions.size(), 1u);
    EXPECT_EQ(fromChanges.transmissions[0].bytes, kTwoSteps);
    EXPECT_DOUBLE_EQ(fromChanges.transmissions[0].MeasuredMs(), fromEvery.transmissions[0].MeasuredMs());
    EXPECT_DOUBLE_EQ(fromChanges.transmissions[0].MeasuredMs(), fromChanges.transmissions[0].NominalMs());
}

TEST(DecodeLine, AFlipIsPlacedMidwayInAGapBetweenLooks)
{
    // The receiver did not look for 40 ms around byte 0's first bit flip:
    // the flip is placed in the middle of the gap, not at its end.
    const std::vector<double> flips = FlipTimes({0x00}, 0);
    std::vector<LineSample> samples;
    for (const LineSample& sample : Sample(flips, EndOf(flips))) {
        if (sample.timeMs <= flips[1] - 20 || sample.timeMs >= flips[1] + 20) {
            samples.push_back(sample);
        }
    }
    const Transmission t = DecodeLine(samples).transmissions.at(0);
    EXPECT_EQ(t.bytes, Bytes{0x00});
    EXPECT_NEAR(t.segments[0].measuredMs, 50, 1.0);  // the inverted lead-in
    EXPECT_NEAR(t.segments[1].measuredMs, 50, 1.0);  // bit 0
}

struct JitterCase {
    const char* name;
    // Makes one phase's length from its nominal one.
    std::function<std::function<double(double)>(std::mt19937&)> model;
};

void PrintTo(const JitterCase& c, std::ostream* out)
{
    *out << c.name;
}

class DecodeJitter : public testing::TestWithParam<JitterCase> {};

TEST_P(DecodeJitter, StillReceivesTheExactImage)
{
    for (unsigned seed = 1; seed <= 5; ++seed) {
        std::mt19937 rng(seed);
        const Bytes image = FullImage();
        const std::vector<double> flips = FlipTimes(image, 300, GetParam().model(rng));
        const Reception reception = DecodeLine(Sample(flips, EndOf(flips)));
        ASSERT_EQ(reception.transmissions.size(), 1u) << "seed " << seed;
        const Transmission& t = reception.transmissions[0];
        EXPECT_EQ(t.bytes, image) << "seed " << seed;
        EXPECT_TRUE(t.Complete());
        EXPECT_TRUE(CheckProgramImage(t.bytes).Verified());
        const ErrorSummary all = SummariseErrors(t.segments);
        EXPECT_LE(all.maxMs, 21.0);
        EXPECT_GT(all.maxMs, 5.0) << "the trace was meant to be jittered";
    }
}

INSTANTIATE_TEST_SUITE_P(Plus20Minus20, DecodeJitter,
                         testing::Values(
                             // Every phase individually 20 ms too short to 20 ms too long; the
                             // errors add up over the transmission.
                             JitterCase{"DriftingPhases",
                                        [](std::mt19937& rng) {
                                            return [&rng](double ms) {
                                                return ms + std::uniform_real_distribution<double>(-20, 20)(rng);
                                            };
                                        }},
                             // Every phase slept exactly, but each flip up to 20 ms late to the
                             // screen: a segment is up to 20 ms short or long.
                             JitterCase{"LateFlips",
                                        [](std::mt19937& rng) {
                                            auto lateness = std::make_shared<double>(0);
                                            return [&rng, lateness](double ms) {
                                                const double next = std::uniform_real_distribution<double>(0, 20)(rng);
                                                const double length = ms - *lateness + next;
                                                *lateness = next;
                                                return length;
                                            };
                                        }}),
                         [](const testing::TestParamInfo<JitterCase>& p) { return std::string(p.param.name); });

TEST(DecodeLine, BrokenOffKeepsTheWholeBytesAndDoesNotVerify)
{
    const std::vector<double> flips = FlipTimes(kTwoSteps, 0);
    // The sender goes away after the fourth flip of byte 7.
    const std::vector<double> cut(flips.begin(), flips.begin() + 7 * 10 + 4);
    const Reception reception = DecodeLine(Sample(cut, cut.back() + 2000));
    ASSERT_EQ(reception.transmissions.size(), 1u);
    const Transmission& t = reception.transmissions[0];
    EXPECT_EQ(t.bytes, Bytes(kTwoSteps.begin(), kTwoSteps.begin() + 7));
    EXPECT_TRUE(t.brokenOff);
    EXPECT_FALSE(t.Complete());
    EXPECT_EQ(t.AnnouncedSize(), kTwoSteps.size());
    EXPECT_FALSE(CheckProgramImage(t.bytes).Verified());
    EXPECT_NEAR(t.lastFlipMs, flips[7 * 10 - 1], 1.0);
    // What came of byte 7 is kept, each segment with its phase.
    ASSERT_EQ(t.partial.size(), 4u);
    for (std::size_t i = 0; i < t.partial.size(); ++i) {
        EXPECT_EQ(t.partial[i].byteIndex, 7u);
        EXPECT_EQ(t.partial[i].phase, int(i));
    }
    EXPECT_NEAR(t.partial.back().endMs, cut.back(), 1.0);
}

TEST(DecodeLine, EndOfSamplesInsideAByteIsBrokenOff)
{
    const std::vector<double> flips = FlipTimes(kEmptyDocument, 0);
    const Reception reception = DecodeLine(Sample(flips, flips[44] + 10));
    ASSERT_EQ(reception.transmissions.size(), 1u);
    EXPECT_EQ(reception.transmissions[0].bytes.size(), 4u);
    EXPECT_TRUE(reception.transmissions[0].brokenOff);
}

TEST(DecodeLine, StopThenStartGivesABrokenTransmissionThenAWholeOne)
{
    // Start at 0, Stop during byte 2 (the panel goes back to rest at once),
    // Start again 400 ms later: a new countdown, then the whole image.
    const std::vector<double> first = FlipTimes(kEmptyDocument, 0);
    std::vector<double> flips(first.begin(), first.begin() + 2 * 10 + 3);
    flips.push_back(flips.back() + 30);  // the Stop's return to rest
    const std::vector<double> second = FlipTimes(kEmptyDocument, flips.back() + 400);
    flips.insert(flips.end(), second.begin(), second.end());

    const Reception reception = DecodeLine(Sample(flips, EndOf(flips)));
    ASSERT_EQ(reception.transmissions.size(), 2u);
    EXPECT_EQ(reception.transmissions[0].bytes, Bytes(kEmptyDocument.begin(), kEmptyDocument.begin() + 2));
    EXPECT_TRUE(reception.transmissions[0].brokenOff);
    EXPECT_EQ(reception.transmissions[1].bytes, kEmptyDocument);
    EXPECT_FALSE(reception.transmissions[1].brokenOff);
    EXPECT_TRUE(CheckProgramImage(reception.transmissions[1].bytes).Verified());
}

TEST(DecodeLine, ATransmissionWhoseStartWasMissedIsNotDecoded)
{
    // The receiver began to look in the middle of byte 3.
    const std::vector<double> flips = FlipTimes(kTwoSteps, 0);
    std::vector<LineSample> samples;
    for (const LineSample& sample : Sample(flips, EndOf(flips))) {
        if (sample.timeMs >= flips[3 * 10 + 5] + 1) {
            samples.push_back(sample);
        }
    }
    EXPECT_TRUE(DecodeLine(samples).transmissions.empty());
}

TEST(DecodeLine, NoFlipNoTransmission)
{
    EXPECT_TRUE(DecodeLine({}).transmissions.empty());
    EXPECT_TRUE(DecodeLine(Sample({}, 5000)).transmissions.empty());
}

TEST(DecodeLine, ALateLeadInIsReportedButKeepsTheFraming)
{
    // Byte 3's inverted lead-in lasts 95 ms: a flip came 45 ms late.
    std::vector<double> flips = FlipTimes(kEmptyDocument, 0);
    for (std::size_t i = 3 * 10 + 1; i < flips.size(); ++i) {
        flips[i] += 45;
    }
    const Transmission t = DecodeLine(Sample(flips, EndOf(flips))).transmissions.at(0);
    EXPECT_EQ(t.bytes, kEmptyDocument);
    EXPECT_EQ(t.leadInFaults, std::vector<std::size_t>{3});
    EXPECT_NEAR(SummariseErrors(t.segments, SegmentKind::InvertedLeadIn).maxMs, 45, 1.0);
}

TEST(DecodeLine, ALongPauseInsideAByteEndsTheTransmission)
{
    // The inverted picture stays for a second in byte 1: the sender hung or went away.
    std::vector<double> flips = FlipTimes(kEmptyDocument, 0);
    for (std::size_t i = 10 + 5; i < flips.size(); ++i) {
        flips[i] += 1000;
    }
    const Reception reception = DecodeLine(Sample(flips, EndOf(flips)));
    ASSERT_EQ(reception.transmissions.size(), 1u);
    EXPECT_EQ(reception.transmissions[0].bytes, Bytes{0x57});
    EXPECT_TRUE(reception.transmissions[0].brokenOff);
}

struct FrameCase {
    const char* name;
    Bytes image;
    FrameCheck expected;
};

void PrintTo(const FrameCase& c, std::ostream* out)
{
    *out << c.name;
}

class FrameChecks : public testing::TestWithParam<FrameCase> {};

TEST_P(FrameChecks, FindExactlyTheBrokenField)
{
    const FrameCase& c = GetParam();
    const FrameCheck check = CheckProgramImage(c.image);
    EXPECT_EQ(check.outerStart, c.expected.outerStart);
    EXPECT_EQ(check.outerLength, c.expected.outerLength);
    EXPECT_EQ(check.innerStart, c.expected.innerStart);
    EXPECT_EQ(check.innerLength, c.expected.innerLength);
    EXPECT_EQ(check.offsets, c.expected.offsets);
    EXPECT_EQ(check.innerChecksum, c.expected.innerChecksum);
    EXPECT_EQ(check.outerChecksum, c.expected.outerChecksum);
    EXPECT_EQ(check.Verified(), c.expected.Verified());
}

namespace {

FrameCheck AllGood()
{
    return {true, true, true, true, true, true, true};
}

FrameCase Broken(const char* name, Bytes image, bool FrameCheck::*field, std::size_t at, std::uint8_t value,
                 bool FrameCheck::*alsoBroken = nullptr)
{
    image[at] = value;
    FrameCheck expected = AllGood();
    expected.*field = false;
    if (alsoBroken) {
        expected.*alsoBroken = false;
    }
    return {name, image, expected};
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(
    Images, FrameChecks,
    testing::Values(
        FrameCase{"EmptyDocument", kEmptyDocument, AllGood()}, FrameCase{"TwoSteps", kTwoSteps, AllGood()},
        FrameCase{"OnlySwitched",
                  {0x57, 0x0B, 0x57, 0x09, 0x02, 0x08, 0x80, 0x09, 0xC4, 0x12, 0x34, 0x56, 0xFC, 0x5A},
                  AllGood()},
        FrameCase{"FullImage", FullImage(), AllGood()},
        FrameCase{"TooShort", {0x57, 0x05, 0x57, 0x03, 0x02, 0x02, 0x07}, FrameCheck{}},
        // The outer start byte is outside both sums.
        Broken("OuterStart", kEmptyDocument, &FrameCheck::outerStart, 0, 0x58),
        // The inner start byte is in the outer sum only.
        Broken("InnerStart", kEmptyDocument, &FrameCheck::innerStart, 2, 0x56, &FrameCheck::outerChecksum),
        Broken("InnerChecksum", kTwoSteps, &FrameCheck::innerChecksum, 18, 0x0F, &FrameCheck::outerChecksum),
        Broken("OuterChecksum", kTwoSteps, &FrameCheck::outerChecksum, 19, 0x85),
        // A colour byte changed: both sums are off, the frame is not.
        Broken("StepByte", kTwoSteps, &FrameCheck::innerChecksum, 9, 0xFE, &FrameCheck::outerChecksum),
        [] {
            // A byte lost on the way: the lengths no longer fit the size.
            Bytes image = kTwoSteps;
            image.erase(image.begin() + 10);
            return FrameCase{"LostByte", image, {true, false, true, false, false, false, false}};
        }(),
        [] {
            // Lengths, offsets and both sums made to fit a wrong switched offset.
            Bytes image = kEmptyDocument;
            image[4] = 0x03;
            image[6] = 0x08;
            image[7] = 0x6C;
            return FrameCase{"SwitchedOffsetNotAStep", image, {true, true, true, true, false, true, true}};
        }()),
    [](const testing::TestParamInfo<FrameCase>& p) { return std::string(p.param.name); });

TEST(SummariseErrors, MedianNearestRankP99AndLatest)
{
    std::vector<Segment> segments;
    for (int i = 1; i <= 200; ++i) {
        Segment segment;
        segment.kind = i % 2 ? SegmentKind::ZeroBit : SegmentKind::OneBit;
        segment.nominalMs = segment.kind == SegmentKind::ZeroBit ? 50 : 100;
        segment.measuredMs = segment.nominalMs + i / 10.0;  // errors 0.1 .. 20.0
        segments.push_back(segment);
    }
    const ErrorSummary all = SummariseErrors(segments);
    EXPECT_EQ(all.count, 200u);
    EXPECT_NEAR(all.medianMs, 10.05, 1e-9);
    EXPECT_NEAR(all.p99Ms, 19.8, 1e-9);  // rank 198 of 200
    EXPECT_NEAR(all.maxMs, 20.0, 1e-9);

    const ErrorSummary ones = SummariseErrors(segments, SegmentKind::OneBit);
    EXPECT_EQ(ones.count, 100u);
    EXPECT_NEAR(ones.maxMs, 20.0, 1e-9);
    EXPECT_EQ(SummariseErrors(segments, SegmentKind::RestLeadIn).count, 0u);
}

TEST(ChangeSampler, KeepsTheFirstLookAndTheLooksAroundEachChange)
{
    ChangeSampler sampler;
    const LineSample looks[] = {{0, false}, {1, false}, {2, false}, {3, true}, {5, false}, {6, false}, {9, true}};
    for (const LineSample& look : looks) {
        sampler.Look(look.timeMs, look.light);
    }
    const std::vector<LineSample> kept = sampler.Samples();
    std::vector<double> times;
    for (const LineSample& sample : kept) {
        times.push_back(sample.timeMs);
    }
    // 3 is the look after one change and the one before the next.
    EXPECT_EQ(times, (std::vector<double>{0, 2, 3, 5, 6, 9}));
    EXPECT_EQ(sampler.LookCount(), 7u);
    EXPECT_EQ(sampler.LongestGapMs(), 3);
    EXPECT_EQ(sampler.WatchedMs(), 9);
}

TEST(ChangeSampler, KeptLooksDecodeAsEveryLookDoes)
{
    const Bytes image = FullImage();
    const std::vector<double> flips = FlipTimes(image, 0);
    const std::vector<LineSample> every = Sample(flips, EndOf(flips), false, 0.5);
    ChangeSampler sampler;
    for (const LineSample& look : every) {
        sampler.Look(look.timeMs, look.light);
    }
    EXPECT_LT(sampler.Samples().size(), every.size() / 10);
    const Reception all = DecodeLine(every);
    const Reception kept = DecodeLine(sampler.Samples());
    ASSERT_EQ(kept.transmissions.size(), 1u);
    ASSERT_EQ(all.transmissions.size(), 1u);
    EXPECT_EQ(kept.transmissions[0].bytes, image);
    EXPECT_EQ(kept.transmissions[0].firstFlipMs, all.transmissions[0].firstFlipMs);
    EXPECT_EQ(kept.transmissions[0].lastFlipMs, all.transmissions[0].lastFlipMs);
}

TEST(ChangeSampler, NotesEveryPauseLongerThanTheReceiversStall)
{
    ChangeSampler sampler;
    for (double t : {0.0, 1.0, 2.0, 9.0, 10.0, 15.0, 40.0}) {
        sampler.Look(t, false);
    }
    std::vector<std::pair<double, double>> gaps;
    for (const SamplingGap& gap : sampler.Gaps()) {
        gaps.emplace_back(gap.fromMs, gap.toMs);
    }
    // 10 to 15 is exactly kReceiverStallMs: not a pause.
    EXPECT_EQ(gaps, (std::vector<std::pair<double, double>>{{2, 9}, {15, 40}}));
    EXPECT_EQ(sampler.LongestGapMs(), 25);
    EXPECT_EQ(sampler.LastLookMs(), 40);
}

TEST(ChangeSampler, ALooksRoundTripWidensTheTimeAFlipIsKnownTo)
{
    // The look at 12 came back 8 ms after it was asked for: taken
    // somewhere from 8 to 16.
    ChangeSampler sampler;
    sampler.Look(9, false, 0.1);
    sampler.Look(10, false, 0.1);
    sampler.Look(12, true, 4);
    ASSERT_EQ(sampler.Gaps().size(), 1u);
    EXPECT_DOUBLE_EQ(sampler.Gaps()[0].fromMs, 9.9);
    EXPECT_DOUBLE_EQ(sampler.Gaps()[0].toMs, 16);
    EXPECT_DOUBLE_EQ(sampler.LongestGapMs(), 6.1);
    const Reception reception = DecodeLine(sampler.Samples());
    ASSERT_EQ(reception.flipsMs.size(), 1u);
    EXPECT_DOUBLE_EQ(reception.flipsMs[0], (9.9 + 16) / 2);
}

// ---- The verdict ----------------------------------------------------------

struct SegmentCase {
    const char* name;
    double errorMs;        // measured - nominal
    double startGapMs;     // looks around the first flip
    double endGapMs;       // looks around the second
    double pauseInsideMs;  // a pause of the receiver inside the segment, 0 for none
    SegmentJudgement expected;
};

void PrintTo(const SegmentCase& c, std::ostream* out)
{
    *out << c.name;
}

class JudgeOneSegment : public testing::TestWithParam<SegmentCase> {};

TEST_P(JudgeOneSegment, AgainstTheMarginWithTheReceiversUncertainty)
{
    const SegmentCase& c = GetParam();
    Segment segment;
    segment.kind = SegmentKind::ZeroBit;
    segment.nominalMs = 50;
    segment.startMs = 1000;
    segment.measuredMs = 50 + c.errorMs;
    segment.endMs = segment.startMs + segment.measuredMs;
    segment.startGapMs = c.startGapMs;
    segment.endGapMs = c.endGapMs;
    std::vector<SamplingGap> gaps;
    if (c.pauseInsideMs > 0) {
        gaps.push_back({segment.startMs + 5, segment.startMs + 5 + c.pauseInsideMs});
    }
    EXPECT_EQ(JudgeSegment(segment, gaps), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Segments, JudgeOneSegment,
    testing::Values(SegmentCase{"OnTime", 0.3, 0.5, 0.5, 0, SegmentJudgement::Within},
                    SegmentCase{"LateInsideTheMargin", 19, 0.5, 0.5, 0, SegmentJudgement::Within},
                    SegmentCase{"EarlyInsideTheMargin", -19, 0.5, 0.5, 0, SegmentJudgement::Within},
                    SegmentCase{"LatePastTheMargin", 25, 0.5, 0.5, 0, SegmentJudgement::Outside},
                    SegmentCase{"EarlyPastTheMargin", -21, 0.5, 0.5, 0, SegmentJudgement::Outside},
                    // 19.8 +- 1: it may be inside or outside.
                    SegmentCase{"TooCloseToTheMarginToTell", 19.8, 1, 1, 0, SegmentJudgement::NotJudged},
                    // A pause of the receiver around a flip: the flip is known to within
                    // half of it, which leaves these clear ...
                    SegmentCase{"OnTimeWithAPauseAroundAFlip", 0, 6, 0.5, 0, SegmentJudgement::Within},
                    SegmentCase{"LateEvenWithAPauseAroundAFlip", 30, 0.5, 8, 0, SegmentJudgement::Outside},
                    // ... and this one open: 15 +- 6.25 ms.
                    SegmentCase{"APauseAroundAFlipNearTheMargin", 15, 0.5, 12, 0, SegmentJudgement::NotJudged},
                    // Long enough to hide a whole segment within the margin (two flips).
                    SegmentCase{"APauseThatCouldHideASegment", 0, 0.5, 0.5, 30, SegmentJudgement::NotJudged},
                    // Too short to hide one: both flips were seen, the length is known.
                    SegmentCase{"AShorterPauseInside", 0, 0.5, 0.5, 20, SegmentJudgement::Within}),
    [](const testing::TestParamInfo<SegmentCase>& p) { return std::string(p.param.name); });

namespace {

// A receiver's watch of `flips` from 0 to endMs, looking every millisecond
// except within the pauses given.
Watched Watch(const std::vector<double>& flips, double endMs, const std::vector<SamplingGap>& pauses = {},
              std::optional<Bytes> expected = std::nullopt)
{
    ChangeSampler sampler;
    for (const LineSample& look : Sample(flips, endMs)) {
        const bool paused = std::any_of(pauses.begin(), pauses.end(), [&](const SamplingGap& pause) {
            return look.timeMs > pause.fromMs && look.timeMs < pause.toMs;
        });
        if (!paused) {
            sampler.Look(look.timeMs, look.light);
        }
    }
    return Watched{DecodeLine(sampler.Samples()), sampler.Gaps(), sampler.LastLookMs(), std::move(expected)};
}

// Flips of one whole transmission starting at 0, the one flip at `late`
// and all after it moved by `byMs`.
std::vector<double> Moved(const Bytes& image, std::size_t late, double byMs)
{
    std::vector<double> flips = FlipTimes(image, 0);
    for (std::size_t i = late; i < flips.size(); ++i) {
        flips[i] += byMs;
    }
    return flips;
}

std::vector<double> Joined(std::vector<double> first, const std::vector<double>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

}  // namespace

struct VerdictCase {
    const char* name;
    std::function<Watched()> watch;
    Verdict::Result result;
    std::size_t transmission;  // the one judged
    std::vector<std::string> reasons;
};

void PrintTo(const VerdictCase& c, std::ostream* out)
{
    *out << c.name;
}

class JudgeWhatWasWatched : public testing::TestWithParam<VerdictCase> {};

TEST_P(JudgeWhatWasWatched, GivesTheResultAndItsReasons)
{
    const VerdictCase& c = GetParam();
    const Verdict verdict = JudgeReception(c.watch());
    EXPECT_EQ(ResultText(verdict.result), std::string(ResultText(c.result)));
    EXPECT_EQ(verdict.transmission, c.transmission);
    EXPECT_EQ(verdict.reasons, c.reasons);
}

namespace {

const std::vector<double> kSent = FlipTimes(kEmptyDocument, 0);
const double kEnd = kSent.back() + 2000;  // 2 s watched at rest after the last byte

}  // namespace

INSTANTIATE_TEST_SUITE_P(
    Watches, JudgeWhatWasWatched,
    testing::Values(
        VerdictCase{"Whole", [] { return Watch(kSent, kEnd); }, Verdict::Result::Verified, 0, {}},
        VerdictCase{"TheBytesExpected",
                    [] { return Watch(kSent, kEnd, {}, kEmptyDocument); },
                    Verdict::Result::Verified,
                    0,
                    {}},
        VerdictCase{"OtherBytesThanExpected",
                    [] { return Watch(kSent, kEnd, {}, kTwoSteps); },
                    Verdict::Result::NotVerified,
                    0,
                    {"not the bytes expected"}},
        // A flip of byte 4, and all after it, 22 ms late: one 0 bit 22 ms
        // long. It still reads as a 0, and the bytes are right, but a
        // controller deciding at 75 ms would have had 3 ms of margin.
        VerdictCase{"AFlashPastTheMargin",
                    [] { return Watch(Moved(kEmptyDocument, 4 * 10 + 5, 22), kEnd); },
                    Verdict::Result::NotVerified,
                    0,
                    {"1 segment outside the margin of 20 ms"}},
        VerdictCase{"AFlashInsideTheMargin",
                    [] { return Watch(Moved(kEmptyDocument, 4 * 10 + 5, 15), kEnd); },
                    Verdict::Result::Verified,
                    0,
                    {}},
        VerdictCase{"FlipsAfterTheLastByte",
                    [] {
                        return Watch(Joined(kSent, {kSent.back() + 800, kSent.back() + 850}), kEnd + 1000);
                    },
                    Verdict::Result::NotVerified,
                    0,
                    {"2 flips after the last byte"}},
        VerdictCase{
            "ASecondTransmissionAfterTheFirst",
            [] { return Watch(Joined(kSent, FlipTimes(kEmptyDocument, kSent.back() + 1000)), 2 * kEnd + 1000); },
            Verdict::Result::NotVerified,
            0,
            {"80 flips after the last byte"}},
        VerdictCase{"WatchedTooShortAfterTheLastByte",
                    [] { return Watch(kSent, kSent.back() + 500); },
                    Verdict::Result::NotJudged,
                    0,
                    {"the panel was watched only 0.5 s after the last flip"}},
        // The receiver looked away for 12 ms around a flip that came 17 ms
        // late: inside the margin or not, it cannot say. The next segment,
        // on time, is clear all the same.
        VerdictCase{"TheReceiverPausedAroundALateFlip",
                    [] {
                        const std::vector<double> flips = Moved(kEmptyDocument, 2 * 10 + 3, 17);
                        return Watch(flips, kEnd, {{flips[2 * 10 + 3] - 6, flips[2 * 10 + 3] + 6}});
                    },
                    Verdict::Result::NotJudged,
                    0,
                    {"1 segment not judged"}},
        VerdictCase{"TheReceiverPausedAroundAFlipOnTime",
                    [] {
                        return Watch(kSent, kEnd, {{kSent[2 * 10 + 3] - 6, kSent[2 * 10 + 3] + 6}});
                    },
                    Verdict::Result::Verified,
                    0,
                    {}},
        // A pause hides two flips of byte 1 (a whole segment): the bytes come
        // out wrong, but that says nothing about the sender. The segments
        // of the byte left half-decoded count as well.
        VerdictCase{"TheReceiverMissedASegment",
                    [] {
                        return Watch(kSent, kEnd, {{kSent[10 + 3] - 5, kSent[10 + 4] + 5}});
                    },
                    Verdict::Result::NotJudged,
                    0,
                    {"broken off", "the receiver looked away for 110 ms, long enough to miss a segment",
                     "65 segments not judged"}},
        // A pause of 55 ms inside a 100 ms bit, clear of its flips. It
        // could have hidden two flips; with the bytes expected all there,
        // it did not, and the bit is judged by its two flips.
        VerdictCase{"APauseInsideABitOfTheExactBytes",
                    [] {
                        return Watch(kSent, kEnd, {{kSent[1] + 20, kSent[1] + 75}}, kEmptyDocument);
                    },
                    Verdict::Result::Verified,
                    0,
                    {}},
        VerdictCase{"APauseInsideABitWithNothingExpected",
                    [] {
                        return Watch(kSent, kEnd, {{kSent[1] + 20, kSent[1] + 75}});
                    },
                    Verdict::Result::NotJudged,
                    0,
                    {"the receiver looked away for 55 ms, long enough to miss a segment", "78 segments not judged"}},
        // The same pause while the panel rests after the last byte: the
        // bytes stand, but two flips could have hidden in it.
        VerdictCase{"TheReceiverLookedAwayWhileThePanelRested",
                    [] {
                        return Watch(kSent, kEnd, {{kSent.back() + 500, kSent.back() + 610}});
                    },
                    Verdict::Result::NotJudged,
                    0,
                    {"the receiver looked away for 110 ms, long enough to miss a segment while the panel rested"}},
        VerdictCase{"BrokenOff",
                    [] {
                        const std::vector<double> cut(kSent.begin(), kSent.begin() + 5 * 10 + 4);
                        return Watch(cut, cut.back() + 2000);
                    },
                    Verdict::Result::NotVerified,
                    0,
                    {"broken off"}},
        // Stop during byte 2, then Start: the whole second one is judged.
        VerdictCase{"StoppedThenSentWhole",
                    [] {
                        std::vector<double> stopped(kSent.begin(), kSent.begin() + 2 * 10 + 3);
                        stopped.push_back(stopped.back() + 30);
                        const std::vector<double> flips =
                            Joined(stopped, FlipTimes(kEmptyDocument, stopped.back() + 400));
                        return Watch(flips, flips.back() + 2000);
                    },
                    Verdict::Result::Verified,
                    1,
                    {}},
        VerdictCase{"NothingSent",
                    [] { return Watch({}, 5000); },
                    Verdict::Result::NothingReceived,
                    0,
                    {"no transmission began"}}),
    [](const testing::TestParamInfo<VerdictCase>& p) { return std::string(p.param.name); });

TEST(JudgeReception, TheWorstJudgedSegmentAndTheRest)
{
    const Verdict verdict = JudgeReception(Watch(Moved(kEmptyDocument, 4 * 10 + 5, 15), kEnd));
    ASSERT_TRUE(verdict.worst.has_value());
    EXPECT_NEAR(std::fabs(verdict.worst->ErrorMs()), 15, 1.0);
    EXPECT_EQ(verdict.worst->byteIndex, 4u);
    EXPECT_EQ(verdict.within, kPhasesPerByte * kEmptyDocument.size() - 1);
    EXPECT_EQ(verdict.outside + verdict.notJudged, 0u);
    EXPECT_EQ(verdict.extraFlips, 0u);
    EXPECT_NEAR(verdict.restMs, 2000 - 15, 1.0);
}

// A sender that gave up on a flip it saw come late, as the editor's
// dialog does: the segment it came late in is judged and listed, though
// its byte never ended.
TEST(JudgeReception, TheLateSegmentOfAByteBrokenOffIsListed)
{
    // Byte 5's phase 5 flip 22 ms late, then nothing but the rest picture.
    std::vector<double> flips = Moved(kEmptyDocument, 5 * 10 + 4, 22);
    flips.resize(5 * 10 + 5);
    flips.push_back(flips.back() + 2);  // back to rest at once
    const Verdict verdict = JudgeReception(Watch(flips, flips.back() + 2000));
    EXPECT_EQ(verdict.result, Verdict::Result::NotVerified);
    EXPECT_EQ(verdict.reasons, (std::vector<std::string>{"2 segments outside the margin of 20 ms", "broken off"}));
    ASSERT_EQ(verdict.doubtful.size(), 2u);
    // The segment the late flip ended (phase 4, a 0 bit, 72 ms long)...
    EXPECT_EQ(verdict.doubtful[0].segment.byteIndex, 5u);
    EXPECT_EQ(verdict.doubtful[0].segment.phase, 4);
    EXPECT_NEAR(verdict.doubtful[0].segment.ErrorMs(), 22, 1.0);
    EXPECT_EQ(verdict.doubtful[0].judgement, SegmentJudgement::Outside);
    // ...and the one the return to rest cut short.
    EXPECT_EQ(verdict.doubtful[1].segment.phase, 5);
    EXPECT_EQ(verdict.doubtful[1].judgement, SegmentJudgement::Outside);
}

// Where a sender broke off right after a late flip and put the rest
// picture back at once, a receiver may miss both flips: the segment the
// transmission ended in is left open, and is surely late only once it has
// lasted longer than its phase may (a bit may be 100 ms long).
TEST(JudgeReception, TheSegmentABrokenOffTransmissionEndedInIsOpen)
{
    struct Case {
        const char* what;
        std::size_t flipsSeen;  // of the empty document's
        double watchedMs;       // after the last flip seen
        std::optional<int> phase;
        bool surelyLate;
    };
    const Case cases[] = {
        {"a bit, not yet longer than a long one", 5 * 10 + 2, 110, 2, false},
        {"a bit, longer than any", 5 * 10 + 2, 125, 2, true},
        {"the inverted lead-in, longer than a short one", 5 * 10 + 1, 75, 1, true},
        {"the inverted lead-in, not yet", 5 * 10 + 1, 65, 1, false},
        {"no flip of the byte yet: its rest lead-in", 5 * 10, 80, 0, true},
        {"whole: nothing open", FlipTimes(kEmptyDocument, 0).size(), 2000, std::nullopt, false},
    };
    for (const Case& c : cases) {
        std::vector<double> flips = FlipTimes(kEmptyDocument, 0);
        flips.resize(c.flipsSeen);
        const double endMs = flips.back() + c.watchedMs;
        const Reception reception = DecodeLine(Sample(flips, endMs, false, 0.5));
        ASSERT_EQ(reception.transmissions.size(), 1u) << c.what;
        const std::optional<OpenSegment> open = OpenSegmentOf(reception.transmissions[0], endMs);
        ASSERT_EQ(open.has_value(), c.phase.has_value()) << c.what;
        if (!open) {
            continue;
        }
        EXPECT_EQ(open->byteIndex, 5u) << c.what;
        EXPECT_EQ(open->phase, *c.phase) << c.what;
        EXPECT_NEAR(open->openMs, c.watchedMs, 1.0) << c.what;
        EXPECT_EQ(open->surelyLate, c.surelyLate) << c.what;
    }
}

// What the receiver is told to expect.
struct HexCase {
    const char* text;
    std::optional<Bytes> bytes;
};

TEST(ParseHexBytes, PairsWithOrWithoutSpaces)
{
    const HexCase cases[] = {
        {"57 05 57 03", Bytes{0x57, 0x05, 0x57, 0x03}},
        {"5705", Bytes{0x57, 0x05}},
        {" a0  Ff ", Bytes{0xA0, 0xFF}},
        {"", Bytes{}},
        {"5", std::nullopt},
        {"57 0", std::nullopt},
        {"5g", std::nullopt},
        {"57,05", std::nullopt},
    };
    for (const HexCase& c : cases) {
        EXPECT_EQ(ParseHexBytes(c.text), c.bytes) << '"' << c.text << '"';
    }
    EXPECT_EQ(ParseHexBytes(HexBytes(kTwoSteps)), kTwoSteps);
}

namespace {

// The segments a receiver decodes from a whole transfer of `image` whose
// phases last as `jitter` makes them.
std::vector<Segment> SegmentsOf(const Bytes& image, const std::function<double(double)>& jitter)
{
    const std::vector<double> flips = FlipTimes(image, 0, jitter);
    return DecodeLine(Sample(flips, EndOf(flips))).transmissions.at(0).segments;
}

}  // namespace

// On a display that shows changes only at frame boundaries every segment
// moves by up to a frame: the exact line code survives at 60, 40 and 30 Hz
// (50 and 100 ms are whole frames or a frame and a half, and never more
// than 17 ms off), but a sender 3 ms slow on every phase, fine on a
// display that shows changes at once, gets through at 60 Hz and hardly
// ever at 40.
TEST(ShareWithinAtFrameRate, ExactAndSlightlySlowFlipsAtThreeRates)
{
    const std::vector<Segment> exact = SegmentsOf(kTwoSteps, [](double ms) { return ms; });
    const std::vector<Segment> slow = SegmentsOf(kTwoSteps, [](double ms) { return ms + 3; });
    for (const double hz : {60.0, 40.0, 30.0}) {
        EXPECT_DOUBLE_EQ(ShareWithinAtFrameRate(exact, hz, 200), 1.0) << hz;
    }
    EXPECT_DOUBLE_EQ(ShareWithinAtFrameRate(slow, 60, 200), 1.0);
    const double at40 = ShareWithinAtFrameRate(slow, 40, 200);
    EXPECT_LT(at40, 0.5);
    EXPECT_DOUBLE_EQ(ShareWithinAtFrameRate(slow, 40, 200), at40) << "the same phases every time";
    EXPECT_DOUBLE_EQ(ShareWithinAtFrameRate({}, 60, 200), 0.0);
}

namespace {

// A whole transfer of kTwoSteps sent on the nominal timeline, its flips a
// quarter of a frame from the frame boundaries of `hz`, each shown on the
// screen at `shown` of its time; decoded from exact flip times.
std::vector<Segment> SegmentsShownAt(double hz, const std::function<double(double frameMs, double ms)>& shown)
{
    const double frameMs = 1000 / hz;
    std::vector<ObservedFlip> observed;
    for (const double ms : FlipTimes(kTwoSteps, 10000 * frameMs + frameMs / 4 - kCountdownMs - kShortPhaseMs)) {
        const double at = shown(frameMs, ms);
        observed.push_back({at, at});
    }
    const Reception reception = DecodeFlips(false, 0, observed);
    EXPECT_EQ(reception.transmissions.at(0).bytes, kTwoSteps);
    return reception.transmissions.at(0).segments;
}

double AtOnce(double /*frameMs*/, double ms)
{
    return ms;
}

// At the next frame boundary, and 0.3 ms later on the screen.
double AtNextFrame(double frameMs, double ms)
{
    return frameMs * std::ceil(ms / frameMs) + 0.3;
}

}  // namespace

// A transfer on the nominal timeline, on a screen that shows changes at
// once or only at its frame boundaries. At 60 and 40 Hz 50 and 100 ms are
// whole frames, so lengths alone cannot tell the two apart: where the
// flips fall against the boundaries does. At 30 Hz a 50 ms segment shows
// as one frame or two, both its nominal number.
TEST(FitToFrames, WhereTheFlipsFallTellsAScreenThatWaitsForItsFrames)
{
    struct Case {
        double hz;
        bool framed;
        double farthestFromWholeMs;
        double earliestMs;
        double latestMs;
    };
    const Case cases[] = {
        {60, true, 0, 0.3, 0.3},
        {40, true, 0, 0.3, 0.3},
        {30, true, 0, 0.3, 0.3},
        {60, false, 0, 1000 / 60.0 / 4, 1000 / 60.0 / 4},
        {40, false, 0, 25.0 / 4, 25.0 / 4},
        // 50 ms is a frame and a half; the flips alternate a quarter
        // frame after and before a boundary.
        {30, false, 1000 / 30.0 / 2, -1000 / 30.0 / 4, 1000 / 30.0 / 4},
    };
    for (const Case& c : cases) {
        const std::vector<Segment> segments = SegmentsShownAt(c.hz, c.framed ? AtNextFrame : AtOnce);
        const FrameFit fit = FitToFrames(segments, c.hz);
        const std::string what = std::to_string(int(c.hz)) + " Hz, " + (c.framed ? "framed" : "at once");
        EXPECT_EQ(fit.segments, segments.size()) << what;
        EXPECT_EQ(fit.nominal, segments.size()) << what;
        EXPECT_EQ(fit.oneOff + fit.moreOff, 0u) << what;
        EXPECT_NEAR(fit.farthestFromWholeMs, c.farthestFromWholeMs, 1e-6) << what;
        EXPECT_NEAR(fit.earliestFromBoundaryMs, c.earliestMs, 1e-6) << what;
        EXPECT_NEAR(fit.latestFromBoundaryMs, c.latestMs, 1e-6) << what;
    }
}

// Segments shown a frame or more off their nominal length: at 40 Hz a
// frame is 25 ms; at 30 Hz a 50 ms segment is one or two frames, so three
// are one frame off.
TEST(FitToFrames, CountsSegmentsByHowManyFramesOffTheyShow)
{
    struct Case {
        double hz;
        double nominalMs;
        double measuredMs;
        int framesOff;  // 0 nominal, 1 one frame off, 2 more
    };
    const double third = 1000 / 30.0;
    const Case cases[] = {
        {40, 50, 50, 0},         {40, 100, 100, 0},      {40, 50, 75, 1},         {40, 100, 75, 1},
        {40, 100, 125, 1},       {40, 50, 100, 2},       {40, 100, 50, 2},        {30, 50, third, 0},
        {30, 50, 2 * third, 0},  {30, 50, 3 * third, 1}, {30, 100, 3 * third, 0}, {30, 100, 2 * third, 1},
        {30, 100, 4 * third, 1}, {30, 100, third, 2},    {30, 50, 4 * third, 2},  {60, 100, 100 + 0.4, 0},
    };
    for (const Case& c : cases) {
        Segment segment;
        segment.nominalMs = c.nominalMs;
        segment.measuredMs = c.measuredMs;
        segment.startMs = 1000;
        segment.endMs = 1000 + c.measuredMs;
        const FrameFit fit = FitToFrames({segment}, c.hz);
        const std::string what =
            std::to_string(c.measuredMs) + " ms for " + std::to_string(c.nominalMs) + " at " + std::to_string(c.hz);
        EXPECT_EQ(fit.nominal, c.framesOff == 0 ? 1u : 0u) << what;
        EXPECT_EQ(fit.oneOff, c.framesOff == 1 ? 1u : 0u) << what;
        EXPECT_EQ(fit.moreOff, c.framesOff == 2 ? 1u : 0u) << what;
    }
    // Known only to within half the time between the looks around a flip:
    // a flip that may have come at a boundary counts as at it, and a
    // length that may have been whole frames as whole.
    Segment blurred;
    blurred.nominalMs = 50;
    blurred.startMs = 1001.5;  // 1000 is a boundary at 40 Hz
    blurred.startGapMs = 4;    // somewhere in 999.5 to 1003.5
    blurred.endMs = 1054;      // 1050 is one
    blurred.endGapMs = 2;      // 1053 to 1055
    blurred.measuredMs = blurred.endMs - blurred.startMs;
    const FrameFit fit = FitToFrames({blurred}, 40);
    EXPECT_EQ(fit.nominal, 1u);
    EXPECT_DOUBLE_EQ(fit.earliestFromBoundaryMs, 0);
    EXPECT_DOUBLE_EQ(fit.latestFromBoundaryMs, 3);
    EXPECT_DOUBLE_EQ(fit.farthestFromWholeMs, 0);
    EXPECT_DOUBLE_EQ(fit.flipUncertaintyMs, 2);
    blurred.startGapMs = blurred.endGapMs = 0;
    const FrameFit sharp = FitToFrames({blurred}, 40);
    EXPECT_DOUBLE_EQ(sharp.earliestFromBoundaryMs, 1.5);
    EXPECT_DOUBLE_EQ(sharp.latestFromBoundaryMs, 4);
    EXPECT_DOUBLE_EQ(sharp.farthestFromWholeMs, 2.5);

    const FrameFit none = FitToFrames({}, 30);
    EXPECT_EQ(none.segments, 0u);
    EXPECT_EQ(none.nominal + none.oneOff + none.moreOff, 0u);
}

namespace {

// Two receivers watching the same flips, each looking every 2 ms (one at
// even, one at odd milliseconds), except within their own pauses; merged
// as halvet-rx merges its two threads.
Watched WatchTwice(const std::vector<double>& flips, double endMs, const std::vector<SamplingGap>& pausesA,
                   const std::vector<SamplingGap>& pausesB)
{
    ChangeSampler samplers[2];
    const std::vector<SamplingGap>* pauses[2] = {&pausesA, &pausesB};
    for (const LineSample& look : Sample(flips, endMs)) {
        const int which = int(std::lround(look.timeMs)) % 2;
        const bool paused = std::any_of(pauses[which]->begin(), pauses[which]->end(), [&](const SamplingGap& pause) {
            return look.timeMs > pause.fromMs && look.timeMs < pause.toMs;
        });
        if (!paused) {
            samplers[which].Look(look.timeMs, look.light);
        }
    }
    const std::vector<ObservedFlip> merged = MergeFlips(FlipsOf(samplers[0].Samples()), FlipsOf(samplers[1].Samples()));
    return Watched{DecodeFlips(false, 0, merged), CommonGaps(samplers[0].Gaps(), samplers[1].Gaps()),
                   std::max(samplers[0].LastLookMs(), samplers[1].LastLookMs()), kEmptyDocument};
}

}  // namespace

struct TwiceCase {
    const char* name;
    std::vector<SamplingGap> pausesA;
    std::vector<SamplingGap> pausesB;
    Verdict::Result result;
};

void PrintTo(const TwiceCase& c, std::ostream* out)
{
    *out << c.name;
}

class TwoReceivers : public testing::TestWithParam<TwiceCase> {};

// One receiver held up (a processor of its own paused, 110 ms over two
// flips of byte 1) is blind there; the other one is not, and the two
// together see every flip as exactly as either alone would.
TEST_P(TwoReceivers, SeeWhatEitherSees)
{
    const TwiceCase& c = GetParam();
    const Verdict verdict = JudgeReception(WatchTwice(kSent, kEnd, c.pausesA, c.pausesB));
    EXPECT_EQ(ResultText(verdict.result), std::string(ResultText(c.result))) << testing::PrintToString(verdict.reasons);
    if (c.result == Verdict::Result::Verified) {
        EXPECT_EQ(verdict.within, kPhasesPerByte * kEmptyDocument.size() - 1);
        ASSERT_TRUE(verdict.worst.has_value());
        EXPECT_LT(std::fabs(verdict.worst->ErrorMs()), 2.0);
    }
}

const SamplingGap kOverByteOne{kSent[10 + 3] - 5, kSent[10 + 4] + 5};
const SamplingGap kOverByteFive{kSent[50 + 2] - 5, kSent[50 + 3] + 5};

INSTANTIATE_TEST_SUITE_P(
    Pauses, TwoReceivers,
    testing::Values(TwiceCase{"NeitherPaused", {}, {}, Verdict::Result::Verified},
                    TwiceCase{"OnePausedOverTwoFlips", {kOverByteOne}, {}, Verdict::Result::Verified},
                    TwiceCase{"TheOtherPausedOverTwoFlips", {}, {kOverByteOne}, Verdict::Result::Verified},
                    TwiceCase{"EachPausedElsewhere", {kOverByteOne}, {kOverByteFive}, Verdict::Result::Verified},
                    // Both blind at once: nothing to say there.
                    TwiceCase{"BothPausedAtOnce", {kOverByteOne}, {kOverByteOne}, Verdict::Result::NotJudged}),
    [](const testing::TestParamInfo<TwiceCase>& p) { return std::string(p.param.name); });

TEST(MergeFlips, OneFlipSeenByBothLiesWhereBothSpansAllow)
{
    // A looked at 100 (old) and 102 (new); B at 101 (old) and 103 (new).
    const std::vector<ObservedFlip> merged = MergeFlips({{100, 102}}, {{101, 103}});
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_DOUBLE_EQ(merged[0].earliestMs, 101);
    EXPECT_DOUBLE_EQ(merged[0].latestMs, 102);
    // One blind from 100 to 200 saw no change across three flips but one:
    // the other's three stand.
    const std::vector<ObservedFlip> three = {{110, 111}, {150, 151}, {180, 181}};
    EXPECT_EQ(MergeFlips({{100, 200}}, three).size(), 3u);
    // Blind across two, it saw none: the other's two stand.
    EXPECT_EQ(MergeFlips({}, {{110, 111}, {150, 151}}).size(), 2u);
}

TEST(CommonGaps, OnlyWhereBothPausedAtOnce)
{
    const std::vector<SamplingGap> both = CommonGaps({{100, 150}, {300, 310}}, {{140, 200}, {120, 130}, {400, 450}});
    ASSERT_EQ(both.size(), 2u);
    EXPECT_DOUBLE_EQ(both[0].fromMs, 120);
    EXPECT_DOUBLE_EQ(both[0].toMs, 130);
    EXPECT_DOUBLE_EQ(both[1].fromMs, 140);
    EXPECT_DOUBLE_EQ(both[1].toMs, 150);
}
