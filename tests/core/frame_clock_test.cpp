// The screen's frames found from when drawings show, and a whole
// transmission placed by them, on screens simulated here: one that shows a
// change at its next frame boundary, at a rate and phase of the test's
// choosing, and one that shows it at once. The display's times come as an
// X server's do: to the millisecond.
#include "programmer/frame_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "programmer/line_code.h"
#include "programmer/transmission_sequence.h"

namespace {

using Clock = FrameClock::Clock;
using Pass = TransmissionSequence::Pass;
using Kind = Pass::Kind;
using State = TransmissionSequence::State;

double Ms(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
}

Clock::time_point At(double ms)
{
    return Clock::time_point(
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(ms)));
}

// A screen: with frames, a drawing carried out by a boundary shows at it
// (plus the compositor's own delay); without, it shows soon after it was
// carried out. The display reports the millisecond it showed in, and the
// time it showed is known to the next two.
struct Screen {
    double hz = 0;         // 0: no frames
    double phaseMs = 0;    // a boundary lies here
    double delayMs = 1.2;  // from the boundary (or the drawing) to the time it is seen
    double jitterMs = 0;   // without frames: a further random delay up to this
    // How long after a drawing showed the transmitter is told so: a screen
    // cast delivers its frames some tens of milliseconds late, and a
    // probe's showing may come after the next probe was due.
    double reportLagMs = 0;

    double ShownMs(double carriedOutMs, std::mt19937& random) const
    {
        if (hz == 0) {
            return carriedOutMs + delayMs + std::uniform_real_distribution<double>(0, jitterMs)(random);
        }
        return BoundaryAfter(carriedOutMs) + delayMs;
    }
    double BoundaryAfter(double ms) const
    {
        const double period = 1000 / hz;
        return phaseMs + period * std::ceil((ms - phaseMs) / period);
    }
    TransmissionSequence::Shown Reported(double shownMs) const
    {
        const double ms = std::floor(shownMs);
        return {At(ms), At(ms + 2)};
    }
};

// Probes as the countdown draws them: 35 to 65 ms apart, from 150 ms to
// 2.8 s after its start, each carried out 0.1 ms after it left and
// answered 0.2 ms after.
void Probe(FrameClock& frames, const Screen& screen, double startMs, std::mt19937& random)
{
    std::uniform_int_distribution<int> gap(35, 65);
    for (double at = startMs + 150; at <= startMs + 2800; at += gap(random)) {
        const TransmissionSequence::Shown shown = screen.Reported(screen.ShownMs(at + 0.1, random));
        frames.Observe({At(at), At(at + 0.2), shown.earliest, shown.latest, true});
    }
}

struct RateCase {
    const char* name;
    double hz;
    double phaseMs;
};

void PrintTo(const RateCase& c, std::ostream* out)
{
    *out << c.name;
}

class FramesAt : public testing::TestWithParam<RateCase> {};

TEST_P(FramesAt, AreFoundWithTheirPeriodAndBoundaries)
{
    const RateCase& c = GetParam();
    std::mt19937 random(7);
    Screen screen;
    screen.hz = c.hz;
    screen.phaseMs = c.phaseMs;
    FrameClock frames;
    Probe(frames, screen, 100000, random);
    ASSERT_TRUE(frames.Fit());
    const double period = 1000 / c.hz;
    EXPECT_NEAR(frames.PeriodMs(), period, 0.02);
    // In the seconds after the countdown, a frame's middle lies half a
    // frame from the boundaries either side, to within the probes' and the
    // display's uncertainty. (Later on, the flips keep it there.)
    std::uniform_real_distribution<double> soon(103000, 106000);
    for (int i = 0; i < 200; ++i) {
        const double middle = Ms(frames.MiddleOf(frames.FrameOf(At(soon(random)))));
        const double fromBoundary = std::remainder(middle - screen.phaseMs, period);
        EXPECT_NEAR(std::fabs(fromBoundary), period / 2, 1.5) << middle;
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, FramesAt,
                         testing::Values(RateCase{"At60Hz", 60, 3.3}, RateCase{"At59_94Hz", 59.94, 11},
                                         RateCase{"At50Hz", 50, 0}, RateCase{"At48Hz", 48, 7.5},
                                         RateCase{"At40Hz", 40, 21.7}, RateCase{"At30Hz", 30, 30.1},
                                         RateCase{"At24Hz", 24, 12}, RateCase{"At75Hz", 75, 2},
                                         RateCase{"At120Hz", 120, 5}),
                         [](const testing::TestParamInfo<RateCase>& p) { return std::string(p.param.name); });

TEST(FrameClock, AScreenWithoutFramesHasNone)
{
    for (const double jitter : {0.0, 2.0, 8.0}) {
        std::mt19937 random(11);
        Screen screen;
        screen.jitterMs = jitter;
        FrameClock frames;
        Probe(frames, screen, 5000, random);
        EXPECT_FALSE(frames.Fit()) << "delays up to " << jitter << " ms";
    }
}

TEST(FrameClock, TooFewProbesSayNothing)
{
    std::mt19937 random(3);
    Screen screen;
    screen.hz = 60;
    FrameClock frames;
    for (int i = 0; i < 8; ++i) {
        const double at = 1000 + 47.0 * i;
        const auto shown = screen.Reported(screen.ShownMs(at, random));
        frames.Observe({At(at), At(at + 0.2), shown.earliest, shown.latest, true});
    }
    EXPECT_FALSE(frames.Fit());
}

// How many frames a segment lasts: its nominal length where the frames
// divide it, else the nearer count that keeps the timeline near nominal,
// never more than the margin off.
struct SegmentCase {
    double hz;
    double nominalMs;
    double errorMs;
    std::int64_t frames;
};

TEST(FrameClock, EachSegmentIsAWholeNumberOfFramesNearItsLength)
{
    const SegmentCase cases[] = {
        {60, 50, 0, 3},
        {60, 100, 0, 6},
        {40, 50, 0, 2},
        {40, 100, 0, 4},
        // 1.5 frames: one way, then the other, the timeline kept near.
        {30, 50, -16.7, 2},
        {30, 50, 16.7, 1},
        {30, 100, 0, 3},
        // 50 ms at 24 Hz: two frames would be 33 ms long, one 8 ms short.
        {24, 50, -30, 1},
        {24, 100, 0, 2},
        {48, 50, 0, 2},
        {48, 50, -8.3, 3},
        {48, 100, 0, 5},
        {144, 50, 0, 7},
    };
    for (const SegmentCase& c : cases) {
        std::mt19937 random(5);
        Screen screen;
        screen.hz = c.hz;
        FrameClock frames;
        Probe(frames, screen, 0, random);
        ASSERT_TRUE(frames.Fit()) << c.hz;
        const std::int64_t n = frames.FramesFor(c.nominalMs, c.errorMs);
        EXPECT_EQ(n, c.frames) << c.nominalMs << " ms at " << c.hz << " Hz, " << c.errorMs << " ms off so far";
        EXPECT_LE(std::fabs(double(n) * 1000 / c.hz - c.nominalMs), FrameClock::kSegmentMarginMs);
    }
}

// A whole transmission through the sequence on a simulated screen: the
// countdown probes it, every flip goes out when it is due (plus a little
// lateness), shows as the screen shows it, and is reported so. Returns the
// segments between flips as the screen showed them.
struct Outcome {
    State state = State::Ready;
    std::vector<double> segmentsMs;  // shown, in order
    std::vector<double> nominalMs;
    bool onFrames = false;
    double spanMs = 0;  // from the first flip's drawing to the last's
    // For each flip placed by the frames: when the transmitter expects it
    // to show at the soonest, against the boundary it showed at, and
    // against the time it was drawn; how many flips had no such time.
    std::vector<double> showsFromAfterBoundaryMs;
    std::vector<double> showsFromAfterDrawnMs;
    int unplaced = 0;
};

Outcome Transmit(const std::vector<std::uint8_t>& image, const Screen& screen, double latenessMs)
{
    std::mt19937 random(17);
    std::uniform_real_distribution<double> late(0, latenessMs);
    TransmissionSequence sequence;
    sequence.Start(image);
    double now = 50000;
    Outcome outcome;
    bool inverted = false;
    double lastShown = -1;
    double firstSent = -1;
    double lastSent = 0;
    // The worker takes its next pass before the look that finds the flip
    // before it on the screen comes in, as it does when the flip shows late
    // in its segment; the frames are refitted in between.
    std::optional<ScreenLook> pendingLook;
    // The probes' showings not told yet: when each will be, and what.
    std::deque<std::pair<double, TransmissionSequence::Shown>> untold;
    for (int guard = 0; guard < 5000; ++guard) {
        Pass pass = sequence.NextPass();
        if (pendingLook) {
            sequence.Looked(*pendingLook);
            pendingLook.reset();
        }
        if (pass.kind == Kind::Idle) {
            break;
        }
        const double due = pass.due == Clock::time_point() ? now : Ms(pass.due);
        // The countdown's probes before the pass is due, and their
        // showings as they are told.
        while (true) {
            const Clock::time_point probe = sequence.NextProbe();
            const double at = probe == Clock::time_point() ? due : std::min(Ms(probe), due);
            if (!untold.empty() && untold.front().first <= at) {
                sequence.ProbeShown(untold.front().second);
                untold.pop_front();
                continue;
            }
            if (at >= due) {
                break;
            }
            sequence.Probed(ScreenDrawing{true, true, At(at), At(at + 0.2)});
            const double shown = screen.ShownMs(at + 0.1, random);
            untold.emplace_back(std::max(shown, at + 0.2) + screen.reportLagMs, screen.Reported(shown));
        }
        now = std::max(now, due);
        const TransmissionSequence::Section section = sequence.BeginSection(pass, At(now));
        if (pass.kind == Kind::Countdown) {
            // The screen shows the panel's rest picture.
            ScreenLook look;
            look.ok = true;
            look.picture = PanelPicture::Rest;
            look.before = At(now);
            look.after = At(now + 0.3);
            sequence.Looked(look);
        }
        if (section.flip) {
            const double sent = now + late(random);
            inverted = !inverted;
            sequence.FlipDrawn(pass, inverted, ScreenDrawing{true, true, At(sent), At(sent + 0.2)});
            const double shown = screen.ShownMs(sent + 0.1, random);
            const Clock::time_point showsFrom = sequence.FlipShowsFrom();
            if (showsFrom == Clock::time_point()) {
                ++outcome.unplaced;
            } else {
                outcome.showsFromAfterBoundaryMs.push_back(Ms(showsFrom) - screen.BoundaryAfter(sent + 0.1));
                outcome.showsFromAfterDrawnMs.push_back(Ms(showsFrom) - sent);
            }
            const TransmissionSequence::Shown reported = screen.Reported(shown);
            ScreenLook look;
            look.ok = true;
            look.picture = inverted ? PanelPicture::Inverted : PanelPicture::Rest;
            look.before = At(sent);
            look.after = At(std::max(shown, sent) + 0.3);
            look.changeTimed = true;
            look.firstChange = reported.earliest;
            look.lastChange = reported.latest;
            pendingLook = look;
            if (lastShown >= 0) {
                outcome.segmentsMs.push_back(shown - lastShown);
            }
            lastShown = shown;
            firstSent = firstSent < 0 ? sent : firstSent;
            lastSent = sent;
            outcome.onFrames = sequence.FlipsOnFrames();
        }
        sequence.PassEnded(pass);
    }
    for (std::uint8_t byte : image) {
        const auto phases = PhaseLengthsMs(byte);
        for (int phase = 1; phase < kPhasesPerByte; ++phase) {
            outcome.nominalMs.push_back(phases[std::size_t(phase)]);
        }
        outcome.nominalMs.push_back(kShortPhaseMs);  // the rest before the next byte's inverted lead-in
    }
    outcome.nominalMs.pop_back();  // none after the last closing flip
    outcome.state = sequence.GetState();
    outcome.spanMs = lastSent - firstSent;
    return outcome;
}

const std::vector<std::uint8_t> kImage = {0x57, 0x0D, 0x57, 0x0B, 0x08, 0x08, 0xFF, 0x00,
                                          0x00, 0x00, 0x01, 0xA5, 0x3C, 0x80, 0x7E, 0xC3};

struct ScreenCase {
    const char* name;
    double hz;
    double phaseMs;
    double latenessMs;
    bool exactFrames;  // every segment its nominal number of frames
    double reportLagMs = 0;
};

void PrintTo(const ScreenCase& c, std::ostream* out)
{
    *out << c.name;
}

class OnAScreen : public testing::TestWithParam<ScreenCase> {};

TEST_P(OnAScreen, EverySegmentShowsWithinItsMargin)
{
    const ScreenCase& c = GetParam();
    // The phases of the display against the countdown, each its own try.
    for (double phase = 0; phase < 40; phase += 3.7) {
        Screen screen;
        screen.hz = c.hz;
        screen.phaseMs = c.phaseMs + phase;
        screen.reportLagMs = c.reportLagMs;
        const Outcome outcome = Transmit(kImage, screen, c.latenessMs);
        ASSERT_EQ(outcome.state, State::Done) << "phase " << phase;
        EXPECT_EQ(outcome.onFrames, c.hz != 0);
        ASSERT_EQ(outcome.segmentsMs.size(), outcome.nominalMs.size());
        const double period = c.hz == 0 ? 0 : 1000 / c.hz;
        // Each flip placed by the frames is expected at the boundary it
        // shows at, and after it was drawn; without frames, none is.
        if (c.hz == 0) {
            EXPECT_TRUE(outcome.showsFromAfterBoundaryMs.empty()) << "phase " << phase;
        } else {
            EXPECT_LE(outcome.unplaced, 1) << "phase " << phase;  // the first, before the frames are placed
            for (std::size_t i = 0; i < outcome.showsFromAfterBoundaryMs.size(); ++i) {
                // To within what the display's millisecond times tell.
                EXPECT_NEAR(outcome.showsFromAfterBoundaryMs[i], 0, 2.5) << "flip " << i << ", phase " << phase;
                EXPECT_GT(outcome.showsFromAfterDrawnMs[i], 0) << "flip " << i << ", phase " << phase;
            }
        }
        for (std::size_t i = 0; i < outcome.segmentsMs.size(); ++i) {
            const double off = outcome.segmentsMs[i] - outcome.nominalMs[i];
            EXPECT_LE(std::fabs(off), FrameClock::kSegmentMarginMs) << "segment " << i << ", phase " << phase;
            if (c.exactFrames) {
                EXPECT_NEAR(outcome.segmentsMs[i], outcome.nominalMs[i], 0.5)
                    << "segment " << i << ", phase " << phase << ", frame " << period << " ms";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Screens, OnAScreen,
    testing::Values(ScreenCase{"WithoutFrames", 0, 0, 1, false}, ScreenCase{"At60Hz", 60, 0, 1, true},
                    // A flip may be nearly half a frame late and still show on time.
                    ScreenCase{"At60HzLateByUpTo7Ms", 60, 0, 7, true}, ScreenCase{"At40Hz", 40, 0, 1, true},
                    ScreenCase{"At40HzLateByUpTo11Ms", 40, 0, 11, true}, ScreenCase{"At30Hz", 30, 0, 1, false},
                    ScreenCase{"At30HzLateByUpTo15Ms", 30, 0, 15, false}, ScreenCase{"At59_94Hz", 59.94, 0, 1, false},
                    ScreenCase{"At48Hz", 48, 0, 1, false},
                    // Each showing told after the next probe was due.
                    ScreenCase{"WithoutFramesToldLate", 0, 0, 1, false, 70},
                    ScreenCase{"At60HzToldLate", 60, 0, 1, true, 70}, ScreenCase{"At40HzToldLate", 40, 0, 1, true, 45},
                    ScreenCase{"At30HzToldLate", 30, 0, 1, false, 90}),
    [](const testing::TestParamInfo<ScreenCase>& p) { return std::string(p.param.name); });

// A showing that came before the probe was drawn (a frame of the screen
// cast still queued from earlier) is not the probe's; the next probe waits
// until the probe's own showing, or until it is given up.
TEST(Probes, EachIsTakenOnlyForItsOwnShowing)
{
    TransmissionSequence sequence;
    sequence.Start(kImage);
    const Pass countdown = sequence.NextPass();
    ASSERT_EQ(countdown.kind, Kind::Countdown);
    sequence.BeginSection(countdown, At(1000));
    ASSERT_EQ(sequence.NextProbe(), At(1150));
    sequence.Probed(ScreenDrawing{true, true, At(1150), At(1150.2)});
    ASSERT_TRUE(sequence.AwaitsProbe());
    EXPECT_EQ(sequence.NextProbe(), At(1150) + TransmissionSequence::kProbeShowsWithin);

    sequence.ProbeShown({At(1100), At(1102)});
    EXPECT_TRUE(sequence.AwaitsProbe());
    sequence.ProbeShown({At(1170), At(1172)});
    EXPECT_FALSE(sequence.AwaitsProbe());
    // 35 to 65 ms after it showed.
    EXPECT_GE(Ms(sequence.NextProbe()), 1170 + 35);
    EXPECT_LE(Ms(sequence.NextProbe()), 1170 + 65);
}

// Without frames, the timeline is nominal: the whole transmission takes its
// nominal length however late each flip went out.
TEST(OnAScreenWithoutFrames, TheTransmissionTakesItsNominalLength)
{
    Screen screen;
    const Outcome outcome = Transmit(kImage, screen, 3);
    ASSERT_EQ(outcome.state, State::Done);
    double nominal = 0;
    for (double ms : outcome.nominalMs) {
        nominal += ms;
    }
    EXPECT_NEAR(outcome.spanMs, nominal, 3);
}

}  // namespace
