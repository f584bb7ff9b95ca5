// The transmitter's sequence driven pass by pass as the worker and the GUI
// thread drive it, on a clock of the test's own: the countdown, the ten
// phases of every byte and their sleeps, the flips and when they showed on
// the screen, the progress, Stop and Start at every point that matters, the
// failed end and the judgement of the segments between flips.
#include "programmer/transmission_sequence.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = TransmissionSequence::Clock;
using Kind = TransmissionSequence::Pass::Kind;
using Pass = TransmissionSequence::Pass;
using State = TransmissionSequence::State;
using Failure = TransmissionSequence::Failure;
using Shown = TransmissionSequence::Shown;
using std::chrono::microseconds;
using std::chrono::milliseconds;

// The worker and the GUI thread around one sequence. Each pass is begun
// (the worker takes it and carries out its section at once; a flip shows
// on the screen at once unless the test says otherwise) and ended (the
// sleep passes on the test's clock, the worker reports it); Stop, Start
// and failures can come in between, as the GUI thread's events do. Every
// pass leaves a line in the log.
class Transmitter {
public:
    explicit Transmitter(Bytes image) : m_image(std::move(image)) {}

    void Start()
    {
        m_sequence.Start(m_image);
        m_flips = 0;
    }
    bool Stop() { return m_sequence.Stop(); }

    Pass Begin()
    {
        const Pass pass = m_sequence.NextPass();
        Carry(pass);
        return pass;
    }
    // The GUI thread carries out a section; also one handed over earlier.
    void Carry(const Pass& pass)
    {
        std::string line = Describe(pass);
        const TransmissionSequence::Section section = m_sequence.BeginSection(pass);
        if (pass.kind != Kind::Idle && !section.carryOut) {
            line += ", dropped";
        }
        if (section.countdown > 0) {
            line += ", Starting in..." + std::to_string(section.countdown);
        }
        if (section.programming) {
            line += ", Programming...";
        }
        if (section.gauge >= 0) {
            line += ", gauge " + std::to_string(section.gauge);
        }
        if (section.done) {
            line += ", Done";
        }
        if (section.flip) {
            const int flip = m_flips++;
            // The section's own lateness moves this flip and all after it.
            const auto late = m_late.find(flip);
            if (late != m_late.end()) {
                m_now += late->second;
            }
            line += ", flip";
            if (m_unseen.count(flip) != 0) {
                // Never seen on the screen: the worker says so at the deadline.
                if (m_unseen[flip]) {
                    m_sequence.FlipNotShown(pass);
                }
            } else {
                // Seen somewhere within its spread.
                const auto spread = m_spread.find(flip);
                const Clock::duration width = spread != m_spread.end() ? spread->second : Clock::duration::zero();
                const State after = m_sequence.FlipShown(pass, Shown{m_now, m_now + width});
                if (after == State::Done) {
                    line += ", Done";
                }
            }
            if (m_sequence.GetState() == State::Failed) {
                line += ", Failed";
            }
        }
        if (pass.kind != Kind::Idle && pass.sleepMs > 0) {
            line += ", " + std::to_string(pass.sleepMs) + " ms";
        }
        m_log.push_back(line);
    }
    void End(const Pass& pass)
    {
        m_now += milliseconds(pass.sleepMs);
        m_sequence.PassEnded(pass);
    }
    Pass Step()
    {
        const Pass pass = Begin();
        End(pass);
        return pass;
    }
    // Passes until the worker idles; false if it does not within `limit`.
    bool RunToIdle(int limit = 2000)
    {
        for (int i = 0; i < limit; ++i) {
            if (Step().kind == Kind::Idle) {
                m_log.pop_back();
                return true;
            }
        }
        return false;
    }
    // Passes until the next one would be this phase of this byte (phase
    // 10: its closing flip; -3 to -1: that pass of the countdown).
    void RunUntil(int index, int phase)
    {
        const Kind kind = phase < 0 ? Kind::Countdown : phase == 10 ? Kind::ClosingFlip : Kind::Phase;
        for (int i = 0; i < 2000; ++i) {
            const Pass next = m_sequence.NextPass();
            if (next.kind == kind && next.index == index && (kind == Kind::ClosingFlip || next.phase == phase)) {
                return;
            }
            ASSERT_NE(next.kind, Kind::Idle) << "ran out before byte " << index << " phase " << phase;
            Step();
        }
    }

    // The flip (counted from 0 in each transmission) reaches the screen
    // this much later than the sleeps alone would put it.
    void DelayFlip(int flip, Clock::duration by) { m_late[flip] = by; }
    // The flip is known to have shown only within this long after it.
    void SpreadFlip(int flip, Clock::duration by) { m_spread[flip] = by; }
    // The flip never shows; the worker reports that at its deadline, or
    // (`reported` false) goes on to the next pass without a word.
    void HideFlip(int flip, bool reported) { m_unseen[flip] = reported; }

    TransmissionSequence& Sequence() { return m_sequence; }
    std::vector<std::string>& Log() { return m_log; }
    std::vector<std::string> TakeLog()
    {
        std::vector<std::string> log;
        log.swap(m_log);
        return log;
    }

private:
    static std::string Describe(const Pass& pass)
    {
        switch (pass.kind) {
            case Kind::Idle:
                return "idle";
            case Kind::Countdown:
                return "countdown";
            case Kind::Phase:
                return "byte " + std::to_string(pass.index) + " phase " + std::to_string(pass.phase);
            case Kind::ClosingFlip:
                return "byte " + std::to_string(pass.index) + " closing";
            case Kind::Finish:
                return "finish";
        }
        return "?";
    }

    Bytes m_image;
    TransmissionSequence m_sequence;
    Clock::time_point m_now{};
    std::map<int, Clock::duration> m_late;
    std::map<int, Clock::duration> m_spread;
    std::map<int, bool> m_unseen;
    int m_flips = 0;
    std::vector<std::string> m_log;
};

const std::vector<std::string> kCountdown = {"countdown, Starting in...3, 1000 ms",
                                             "countdown, Starting in...2, 1000 ms",
                                             "countdown, Starting in...1, 1000 ms"};

std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(TransmissionSequence, BeforeAnyStartTheWorkerIdles)
{
    TransmissionSequence sequence;
    const Pass pass = sequence.NextPass();
    EXPECT_EQ(pass.kind, Kind::Idle);
    EXPECT_EQ(pass.sleepMs, 25u);
    EXPECT_EQ(sequence.GetState(), State::Ready);
    EXPECT_FALSE(sequence.IsRunning());
    EXPECT_FALSE(sequence.Stop());
    EXPECT_FALSE(sequence.Fail(Failure::Hidden));
    EXPECT_EQ(sequence.GetState(), State::Ready);
}

TEST(TransmissionSequence, SendsOneByteAfterTheCountdown)
{
    // 0x57, bits 0 to 7: 1 1 1 0 1 0 1 0.
    Transmitter tx({0x57});
    tx.Start();
    EXPECT_TRUE(tx.Sequence().IsRunning());
    ASSERT_TRUE(tx.RunToIdle());
    EXPECT_EQ(tx.TakeLog(), Joined(kCountdown, {
                                                   "byte 0 phase 0, Programming..., gauge 1, 50 ms",
                                                   "byte 0 phase 1, gauge 2, flip, 50 ms",
                                                   "byte 0 phase 2, gauge 3, flip, 100 ms",
                                                   "byte 0 phase 3, gauge 4, flip, 100 ms",
                                                   "byte 0 phase 4, gauge 5, flip, 100 ms",
                                                   "byte 0 phase 5, gauge 6, flip, 50 ms",
                                                   "byte 0 phase 6, gauge 7, flip, 100 ms",
                                                   "byte 0 phase 7, gauge 8, flip, 50 ms",
                                                   "byte 0 phase 8, gauge 9, flip, 100 ms",
                                                   "byte 0 phase 9, gauge 10, flip, 50 ms",
                                                   "byte 0 closing, flip, Done",
                                               }));
    EXPECT_EQ(tx.Sequence().GetState(), State::Done);
    EXPECT_EQ(tx.Sequence().Progress(), 10);
    EXPECT_FALSE(tx.Sequence().IsRunning());
    EXPECT_FALSE(tx.Sequence().IsActive());
    EXPECT_EQ(tx.Sequence().FailureText(), "");
}

TEST(TransmissionSequence, EveryBytePhaseCountsOnceAndOnlyTheFirstSaysProgramming)
{
    const Bytes image = {0x00, 0xFF, 0x80, 0x01, 0xA5};
    Transmitter tx(image);
    tx.Start();
    ASSERT_TRUE(tx.RunToIdle());
    const std::vector<std::string> log = tx.TakeLog();
    // Countdown, then ten phases and a closing flip per byte.
    ASSERT_EQ(log.size(), 3 + 11 * image.size());
    int gauge = 0;
    int programming = 0;
    for (std::size_t i = 3; i < log.size(); ++i) {
        if (log[i].find("closing") == std::string::npos) {
            EXPECT_NE(log[i].find("gauge " + std::to_string(++gauge) + ","), std::string::npos) << log[i];
        }
        programming += log[i].find("Programming...") != std::string::npos;
    }
    EXPECT_EQ(gauge, 10 * int(image.size()));
    EXPECT_EQ(programming, 1);
    EXPECT_EQ(log.back(), "byte 4 closing, flip, Done");
    EXPECT_EQ(tx.Sequence().Progress(), 50);
}

TEST(TransmissionSequence, TheSleepsOfAWholeTransmissionAreItsNominalLength)
{
    // The empty document's image: 3000 + 8 x 500 + 23 x 50 ms.
    Transmitter tx({0x57, 0x05, 0x57, 0x03, 0x02, 0x02, 0x07, 0x6A});
    tx.Start();
    std::uint64_t ms = 0;
    for (Pass pass = tx.Step(); pass.kind != Kind::Idle; pass = tx.Step()) {
        ms += pass.sleepMs;
    }
    EXPECT_EQ(ms, 8150u);
    EXPECT_EQ(tx.Sequence().GetState(), State::Done);
}

TEST(TransmissionSequence, AnEmptyImageIsDoneAfterTheCountdown)
{
    Transmitter tx({});
    tx.Start();
    ASSERT_TRUE(tx.RunToIdle());
    EXPECT_EQ(tx.TakeLog(), Joined(kCountdown, {"finish, Done"}));
    EXPECT_EQ(tx.Sequence().GetState(), State::Done);
    EXPECT_EQ(tx.Sequence().Progress(), 0);
}

// Stop at a point of the sequence: how the transmission ends and what the
// worker still does.
struct StopCase {
    const char* name;
    Bytes image;
    int index;                      // Stop while this phase of this byte is under way
    int phase;                      // (-3 to -1: the countdown)
    bool afterSection;              // its section already carried out (else still queued)
    bool panelToRest;               // what Stop says of the panel
    std::vector<std::string> rest;  // the passes after the Stop
    State end;
    int progress;
};

void PrintTo(const StopCase& c, std::ostream* out)
{
    *out << c.name;
}

class StopAt : public testing::TestWithParam<StopCase> {};

TEST_P(StopAt, ThePhaseUnderWayRunsToItsEnd)
{
    const StopCase& c = GetParam();
    Transmitter tx(c.image);
    tx.Start();
    tx.RunUntil(c.index, c.phase);
    const Pass pass = tx.Sequence().NextPass();
    if (c.afterSection) {
        tx.Carry(pass);
    }
    tx.Log().clear();
    EXPECT_EQ(tx.Stop(), c.panelToRest);
    EXPECT_FALSE(tx.Sequence().IsRunning()) << "the button says Start";
    EXPECT_EQ(tx.Sequence().GetState(), State::Stopped);
    if (!c.afterSection) {
        tx.Carry(pass);
    }
    tx.End(pass);
    ASSERT_TRUE(tx.RunToIdle());
    EXPECT_EQ(tx.TakeLog(), c.rest);
    EXPECT_EQ(tx.Sequence().GetState(), c.end);
    EXPECT_EQ(tx.Sequence().Progress(), c.progress);
    EXPECT_FALSE(tx.Sequence().IsActive());
}

INSTANTIATE_TEST_SUITE_P(
    Points, StopAt,
    testing::Values(
        StopCase{"Countdown", {0xFF}, 0, -2, true, true, {}, State::Stopped, 0},
        StopCase{"FirstPhase", {0xFF}, 0, 0, true, true, {}, State::Stopped, 1},
        // Within a byte no closing flip comes: the panel went to rest with
        // the Stop.
        StopCase{"LastBitOfAByteBeforeTheLast", {0x80, 0x01}, 0, 9, true, true, {}, State::Stopped, 10},
        // The last bit is on the screen: only the closing flip is left, and
        // it still comes.
        StopCase{
            "LastBitOfTheLastByte", {0x01, 0x80}, 1, 9, true, false, {"byte 1 closing, flip, Done"}, State::Done, 20},
        // Stopped before the last bit reached the screen: it never does.
        StopCase{"LastBitStillQueued",
                 {0x01, 0x80},
                 1,
                 9,
                 false,
                 true,
                 {"byte 1 phase 9, dropped, 100 ms"},
                 State::Stopped,
                 19}),
    [](const testing::TestParamInfo<StopCase>& p) { return std::string(p.param.name); });

// A Start while a pass of the stopped transmission is still under way:
// whenever that pass's section and end come, the new transmission begins
// with the full countdown at byte 0 and progress 0.
struct RestartCase {
    const char* name;
    int index;
    int phase;
    bool staleSectionAfterStart;  // the old pass's section was still queued
};

void PrintTo(const RestartCase& c, std::ostream* out)
{
    *out << c.name;
}

class RestartWithin : public testing::TestWithParam<RestartCase> {};

TEST_P(RestartWithin, TheNewTransmissionBeginsWithTheFullCountdown)
{
    const RestartCase& c = GetParam();
    const Bytes image = {0x57, 0xC3};
    Transmitter tx(image);
    tx.Start();
    tx.RunUntil(c.index, c.phase);
    const Pass old = tx.Sequence().NextPass();
    if (!c.staleSectionAfterStart) {
        tx.Carry(old);
    }
    tx.Stop();
    tx.Start();
    EXPECT_EQ(tx.Sequence().Progress(), 0);
    EXPECT_EQ(tx.Sequence().GetState(), State::Countdown);
    tx.Log().clear();
    if (c.staleSectionAfterStart) {
        tx.Carry(old);
        EXPECT_EQ(tx.Log().back().find("dropped") != std::string::npos, true) << tx.Log().back();
        tx.Log().clear();
    }
    tx.End(old);  // the old pass's sleep ends after the Start
    EXPECT_EQ(tx.Sequence().Progress(), 0);

    ASSERT_TRUE(tx.RunToIdle());
    const std::vector<std::string> log = tx.TakeLog();
    ASSERT_EQ(log.size(), 3 + 11 * image.size());
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 4),
              Joined(kCountdown, {"byte 0 phase 0, Programming..., gauge 1, 50 ms"}));
    EXPECT_EQ(log.back(), "byte 1 closing, flip, Done");
    EXPECT_EQ(tx.Sequence().Progress(), 20);
}

INSTANTIATE_TEST_SUITE_P(Points, RestartWithin,
                         testing::Values(RestartCase{"Countdown", 0, -2, false}, RestartCase{"Phase", 1, 3, false},
                                         RestartCase{"PhaseWithItsSectionQueued", 1, 3, true},
                                         RestartCase{"LastBitOfAByte", 0, 9, false},
                                         RestartCase{"LastBitOfTheLastByte", 1, 9, false},
                                         RestartCase{"ClosingFlipQueued", 0, 10, true}),
                         [](const testing::TestParamInfo<RestartCase>& p) { return std::string(p.param.name); });

TEST(TransmissionSequence, StartAfterAStopThatEndedBeginsAgain)
{
    Transmitter tx({0x3C});
    tx.Start();
    tx.RunUntil(0, 4);
    tx.Stop();
    ASSERT_TRUE(tx.RunToIdle());
    tx.Log().clear();
    tx.Start();
    ASSERT_TRUE(tx.RunToIdle());
    const std::vector<std::string> log = tx.TakeLog();
    ASSERT_EQ(log.size(), 3u + 11u);
    EXPECT_EQ(log[3], "byte 0 phase 0, Programming..., gauge 1, 50 ms");
    EXPECT_EQ(tx.Sequence().GetState(), State::Done);
}

// The screen's timing: each flip is judged against the one before it.
struct TimingCase {
    const char* name;
    Bytes image;
    int flip;  // counted from 0; ten flips per byte
    Clock::duration late;
    State end;
    std::string reason;
    int progress;
};

void PrintTo(const TimingCase& c, std::ostream* out)
{
    *out << c.name;
}

class Timing : public testing::TestWithParam<TimingCase> {};

TEST_P(Timing, ASegmentMoreThan20MsOffFailsTheTransmission)
{
    const TimingCase& c = GetParam();
    Transmitter tx(c.image);
    tx.DelayFlip(c.flip, c.late);
    tx.Start();
    ASSERT_TRUE(tx.RunToIdle());
    EXPECT_EQ(tx.Sequence().GetState(), c.end);
    EXPECT_EQ(tx.Sequence().FailureText(), c.reason);
    if (c.end == State::Failed) {
        EXPECT_EQ(tx.Sequence().GetFailure(), Failure::Timing);
        // Nothing after the failed flip: the sending stops at once.
        EXPECT_NE(tx.Log().back().find(", Failed"), std::string::npos) << tx.Log().back();
    }
    EXPECT_EQ(tx.Sequence().Progress(), c.progress) << "the gauge keeps its value";
}

INSTANTIATE_TEST_SUITE_P(
    Segments, Timing,
    testing::Values(
        // The first flip ends no segment: the rest before it has no set length.
        TimingCase{"FirstFlipAfterALongWait", {0x57}, 0, milliseconds(400), State::Done, "", 10},
        TimingCase{"Exactly20MsLate", {0x57}, 3, milliseconds(20), State::Done, "", 10},
        TimingCase{"Exactly20MsEarly", {0x57}, 3, milliseconds(-20), State::Done, "", 10},
        TimingCase{"JustOver20MsLate",
                   {0x57},
                   3,
                   microseconds(20001),
                   State::Failed,
                   "A flash came 21 ms late, in byte 1 of 1",
                   5},
        TimingCase{
            "21MsEarly", {0x57}, 5, milliseconds(-21), State::Failed, "A flash came 21 ms early, in byte 1 of 1", 7},
        // Between two bytes the segment is the next byte's first phase.
        TimingCase{"BetweenTwoBytes",
                   {0x57, 0x00},
                   10,
                   milliseconds(35),
                   State::Failed,
                   "A flash came 35 ms late, in byte 2 of 2",
                   12},
        // The closing flip ends the last bit: no Done when it came late.
        TimingCase{"ClosingFlipOfTheLastByte",
                   {0x57, 0x00},
                   19,
                   milliseconds(60),
                   State::Failed,
                   "A flash came 60 ms late, in byte 2 of 2",
                   20}),
    [](const testing::TestParamInfo<TimingCase>& p) { return std::string(p.param.name); });

// A flip is seen on the screen only somewhere within the span of two
// looks: a segment passes only when it is within 20 ms wherever in their
// spans its two flips really showed.
struct UncertainCase {
    const char* name;
    int flip;                     // the flip that ends the segment judged
    Clock::duration late;         // how late it showed
    Clock::duration spread;       // within how long after that it was seen
    Clock::duration startSpread;  // the same for the flip before it
    State end;
    std::string reason;
};

void PrintTo(const UncertainCase& c, std::ostream* out)
{
    *out << c.name;
}

class Uncertain : public testing::TestWithParam<UncertainCase> {};

TEST_P(Uncertain, ASegmentThatMayBeOutsideTheMarginFails)
{
    const UncertainCase& c = GetParam();
    Transmitter tx({0x57});
    tx.DelayFlip(c.flip, c.late);
    tx.SpreadFlip(c.flip, c.spread);
    tx.SpreadFlip(c.flip - 1, c.startSpread);
    tx.Start();
    ASSERT_TRUE(tx.RunToIdle());
    EXPECT_EQ(tx.Sequence().GetState(), c.end);
    EXPECT_EQ(tx.Sequence().FailureText(), c.reason);
    if (c.end == State::Failed) {
        // The segment the late flip ends: the phase before it, in byte 0.
        EXPECT_EQ(tx.Sequence().FailedSegment().index, 0);
        EXPECT_EQ(tx.Sequence().FailedSegment().phase, c.flip);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Spans, Uncertain,
    testing::Values(
        UncertainCase{"SeenWithinTheMarginWhereverItShowed", 3, milliseconds(17), milliseconds(3), {}, State::Done, ""},
        UncertainCase{"MayHaveBeenOver20MsLate",
                      3,
                      milliseconds(18),
                      milliseconds(3),
                      {},
                      State::Failed,
                      "A flash came 18 to 21 ms late, in byte 1 of 1"},
        // The flip before it showed late within its own span: the segment
        // may have been that much shorter.
        UncertainCase{"TheStartMayHaveShownLate",
                      3,
                      milliseconds(-15),
                      {},
                      milliseconds(6),
                      State::Failed,
                      "A flash came 15 to 21 ms early, in byte 1 of 1"},
        UncertainCase{"ASpanSoWideThatItSaysNothing",
                      3,
                      milliseconds(-10),
                      milliseconds(35),
                      {},
                      State::Failed,
                      "A flash came up to 25 ms late, in byte 1 of 1"},
        UncertainCase{"AnExactLookAtTheMargin", 3, milliseconds(20), {}, {}, State::Done, ""}),
    [](const testing::TestParamInfo<UncertainCase>& p) { return std::string(p.param.name); });

// A flip that never shows on the screen (covered, blanked, a compositor
// that stalled) fails the transmission: when the worker reports it at its
// deadline, or at the latest when the next flip would be drawn.
struct NotShownCase {
    const char* name;
    int flip;
    bool reported;
    std::string lastLine;  // what the worker did last
    int phase;             // of the segment the hidden flip ends
    int progress;
};

void PrintTo(const NotShownCase& c, std::ostream* out)
{
    *out << c.name;
}

class NotShown : public testing::TestWithParam<NotShownCase> {};

TEST_P(NotShown, FailsTheTransmission)
{
    const NotShownCase& c = GetParam();
    Transmitter tx({0x57, 0x80});
    tx.HideFlip(c.flip, c.reported);
    tx.Start();
    ASSERT_TRUE(tx.RunToIdle());
    EXPECT_EQ(tx.Sequence().GetState(), State::Failed);
    EXPECT_EQ(tx.Sequence().GetFailure(), Failure::NotShown);
    EXPECT_EQ(tx.Log().back(), c.lastLine);
    EXPECT_EQ(tx.Sequence().FailedSegment().index, c.flip / 10);
    EXPECT_EQ(tx.Sequence().FailedSegment().phase, c.phase);
    EXPECT_EQ(tx.Sequence().FailureText(),
              "A flip did not show on the screen in time, in byte " + std::to_string(c.flip / 10 + 1) + " of 2");
    EXPECT_EQ(tx.Sequence().Progress(), c.progress) << "the gauge keeps its value";
}

INSTANTIATE_TEST_SUITE_P(
    Flips, NotShown,
    testing::Values(NotShownCase{"Reported", 4, true, "byte 0 phase 5, gauge 6, flip, Failed, 50 ms", 4, 6},
                    // Nothing said: the next flip is not drawn.
                    NotShownCase{"FoundAtTheNextFlip", 4, false, "byte 0 phase 6, dropped, 100 ms", 4, 6},
                    NotShownCase{"AClosingFlip", 9, true, "byte 0 closing, flip, Failed", 9, 10},
                    // The last one: no Done without it, also when nothing was said.
                    NotShownCase{"TheLastClosingFlip", 19, false, "finish, dropped", 9, 20}),
    [](const testing::TestParamInfo<NotShownCase>& p) { return std::string(p.param.name); });

TEST(TransmissionSequence, SectionsSayWhenToCheckTheScreenAndHowLongAFlipMayTake)
{
    TransmissionSequence sequence;
    sequence.Start({0x01, 0x80});
    std::vector<std::string> seen;
    Clock::time_point now{};
    for (int i = 0; i < 100; ++i) {
        const Pass pass = sequence.NextPass();
        if (pass.kind == Kind::Idle) {
            break;
        }
        const TransmissionSequence::Section section = sequence.BeginSection(pass);
        if (section.checkScreen || section.flip) {
            seen.push_back(std::to_string(pass.index) + "." + std::to_string(pass.phase) +
                           (pass.kind == Kind::ClosingFlip ? " closing" : "") + (section.checkScreen ? " check" : "") +
                           (section.flip ? " flip within " + std::to_string(section.showWithinMs) : "") +
                           (section.awaitShown ? " await" : ""));
        }
        if (section.flip) {
            sequence.FlipShown(pass, Shown{now, now});
        }
        now += milliseconds(pass.sleepMs);
        sequence.PassEnded(pass);
    }
    // 0x01 is 1 then seven 0 bits; 0x80 seven 0 bits then 1. A flip may
    // take as long as the segment it begins; a closing flip the next rest.
    const std::vector<std::string> expected = {"0.0 check",
                                               "0.1 flip within 50",
                                               "0.2 flip within 100",
                                               "0.3 flip within 50",
                                               "0.4 flip within 50",
                                               "0.5 flip within 50",
                                               "0.6 flip within 50",
                                               "0.7 flip within 50",
                                               "0.8 flip within 50",
                                               "0.9 flip within 50",
                                               "0.9 closing flip within 50",
                                               "1.0 check",
                                               "1.1 flip within 50",
                                               "1.2 flip within 50",
                                               "1.3 flip within 50",
                                               "1.4 flip within 50",
                                               "1.5 flip within 50",
                                               "1.6 flip within 50",
                                               "1.7 flip within 50",
                                               "1.8 flip within 50",
                                               "1.9 flip within 100",
                                               "1.9 closing flip within 50 await"};
    EXPECT_EQ(seen, expected);
}

// What the GUI thread notices by itself: the window hidden, a flip not drawn.
struct FailureCase {
    const char* name;
    Failure failure;
    int index;
    int phase;  // -3 to -1: the countdown
    std::string reason;
};

void PrintTo(const FailureCase& c, std::ostream* out)
{
    *out << c.name;
}

class FailAt : public testing::TestWithParam<FailureCase> {};

TEST_P(FailAt, EndsTheTransmissionAtOnceAndStartSendsAgain)
{
    const FailureCase& c = GetParam();
    Transmitter tx({0x57, 0x80});
    tx.Start();
    tx.RunUntil(c.index, c.phase);
    const Pass pass = tx.Begin();
    const int progress = tx.Sequence().Progress();
    EXPECT_TRUE(tx.Sequence().Fail(c.failure));
    EXPECT_EQ(tx.Sequence().GetState(), State::Failed);
    EXPECT_FALSE(tx.Sequence().IsRunning()) << "the button says Start";
    EXPECT_EQ(tx.Sequence().FailureText(), c.reason);
    tx.Log().clear();
    tx.End(pass);
    ASSERT_TRUE(tx.RunToIdle());
    EXPECT_TRUE(tx.TakeLog().empty()) << "no pass after the failure";
    EXPECT_EQ(tx.Sequence().Progress(), progress) << "the gauge keeps its value";
    EXPECT_FALSE(tx.Sequence().Fail(c.failure)) << "only a transmission under way fails";

    tx.Start();
    EXPECT_EQ(tx.Sequence().FailureText(), "");
    ASSERT_TRUE(tx.RunToIdle());
    EXPECT_EQ(tx.Sequence().GetState(), State::Done);
    EXPECT_EQ(tx.Sequence().Progress(), 20);
}

INSTANTIATE_TEST_SUITE_P(
    Points, FailAt,
    testing::Values(
        FailureCase{"HiddenInTheCountdown", Failure::Hidden, 0, -2, "The window was hidden or minimised while sending"},
        FailureCase{"HiddenWhileSending", Failure::Hidden, 1, 4, "The window was hidden or minimised while sending"},
        FailureCase{"NotDrawn", Failure::NotDrawn, 0, 7, "The panel could not be drawn on the screen"},
        FailureCase{"ScreenOff", Failure::ScreenOff, 1, 0, "The screen was blanked or switched off while sending"},
        FailureCase{"OffScreen", Failure::OffScreen, 0, -3, "The panel is not on the screen"},
        FailureCase{"NoDisplay", Failure::NoDisplay, 0, -3, "The display server could not be reached"},
        // The last bit of the last byte is on the screen; its closing flip
        // is not, and it no longer comes.
        FailureCase{"HiddenDuringTheLastBit", Failure::Hidden, 1, 9,
                    "The window was hidden or minimised while sending"}),
    [](const testing::TestParamInfo<FailureCase>& p) { return std::string(p.param.name); });

TEST(TransmissionSequence, HiddenAfterAStopDuringTheLastBitIsAFailure)
{
    Transmitter tx({0x80});
    tx.Start();
    tx.RunUntil(0, 9);
    const Pass last = tx.Begin();
    EXPECT_FALSE(tx.Stop()) << "the last bit is on the screen";
    EXPECT_TRUE(tx.Sequence().IsActive()) << "its closing flip is still to come";
    EXPECT_TRUE(tx.Sequence().Fail(Failure::Hidden));
    tx.End(last);
    tx.Log().clear();
    ASSERT_TRUE(tx.RunToIdle());
    EXPECT_TRUE(tx.TakeLog().empty()) << "no closing flip into a hidden window";
    EXPECT_EQ(tx.Sequence().GetState(), State::Failed);
}

TEST(TransmissionSequence, NothingFailsOnceTheTransmissionHasEnded)
{
    for (const bool stop : {false, true}) {
        Transmitter tx({0x11});
        tx.Start();
        if (stop) {
            tx.RunUntil(0, 3);
            tx.Stop();
        }
        ASSERT_TRUE(tx.RunToIdle());
        const State end = tx.Sequence().GetState();
        EXPECT_FALSE(tx.Sequence().Fail(Failure::Hidden));
        EXPECT_FALSE(tx.Sequence().Fail(Failure::NotDrawn));
        EXPECT_EQ(tx.Sequence().GetState(), end);
        EXPECT_EQ(tx.Sequence().FailureText(), "");
    }
}

}  // namespace

// The worker's side of the sequence: it reports each drawing and each look
// at the screen, and the sequence decides what they mean. A clock of the
// test's own; the display's answers come from the test.
class Worker {
public:
    explicit Worker(Bytes image,
                    TransmissionSequence::ScreenAccess access = TransmissionSequence::ScreenAccess::Readable)
        : m_image(std::move(image))
    {
        m_sequence.SetScreenAccess(access);
    }

    void Start() { m_sequence.Start(m_image); }
    TransmissionSequence& Sequence() { return m_sequence; }
    Clock::time_point Now() const { return m_now; }
    void Advance(Clock::duration by) { m_now += by; }

    // The next pass, begun when it is due (or now, if that has passed).
    TransmissionSequence::Section Begin(Pass& pass)
    {
        pass = m_sequence.NextPass();
        if (pass.due > m_now) {
            m_now = pass.due;
        }
        return m_sequence.BeginSection(pass, m_now);
    }
    // Draws the flip of `pass`, the server carrying it out at once.
    bool Draw(const Pass& pass, bool viewable = true, bool ok = true)
    {
        ScreenDrawing drawing;
        drawing.ok = ok;
        drawing.viewable = viewable;
        drawing.sent = m_now;
        drawing.reached = m_now + microseconds(200);
        m_inverted = !m_inverted;
        return m_sequence.FlipDrawn(pass, m_inverted, drawing);
    }
    // A look now that sees `picture` (what was drawn last, unless told).
    void Look(bool ok, PanelPicture picture)
    {
        ScreenLook look;
        look.ok = ok;
        look.picture = picture;
        look.before = m_now;
        look.after = m_now + microseconds(100);
        m_sequence.Looked(look);
    }
    PanelPicture Drawn() const { return m_inverted ? PanelPicture::Inverted : PanelPicture::Rest; }
    // Passes through the countdown, each with a look that sees `picture`.
    void Countdown(bool ok, PanelPicture picture)
    {
        for (int i = 0; i < TransmissionSequence::kCountdownPasses; ++i) {
            Pass pass;
            Begin(pass);
            Look(ok, picture);
            m_sequence.PassEnded(pass);
        }
    }

private:
    Bytes m_image;
    TransmissionSequence m_sequence;
    Clock::time_point m_now{std::chrono::seconds(100)};
    bool m_inverted = false;
};

using Access = TransmissionSequence::ScreenAccess;
using Check = TransmissionSequence::Check;

// How the flips are checked, from what the worker can read of the screen
// and what the countdown's looks saw there: decided at the first flip.
struct CheckCase {
    const char* name;
    Access access;
    bool looksOk;
    PanelPicture seen;
    Check check;          // from the first flip on
    bool serverOnlyNote;  // the first flip's section says so
    Failure failure;      // None: the flip is drawn
};

void PrintTo(const CheckCase& c, std::ostream* out)
{
    *out << c.name;
}

class FirstFlip : public testing::TestWithParam<CheckCase> {};

TEST_P(FirstFlip, DecidesHowTheFlipsAreChecked)
{
    const CheckCase& c = GetParam();
    Worker worker({0x57}, c.access);
    worker.Start();
    // Where nothing can show the screen, that is known from the start.
    EXPECT_EQ(worker.Sequence().GetCheck(), c.access == Access::None ? Check::ServerOnly : Check::Unknown);
    worker.Countdown(c.looksOk, c.seen);
    Pass pass;
    worker.Begin(pass);  // byte 0, phase 0
    worker.Sequence().PassEnded(pass);
    const TransmissionSequence::Section first = worker.Begin(pass);
    EXPECT_EQ(first.serverOnly, c.serverOnlyNote);
    EXPECT_EQ(first.gauge, 2) << "the section counts its progress either way";
    if (c.failure != Failure::None) {
        EXPECT_FALSE(first.flip) << "nothing is flipped into what cannot be seen";
        EXPECT_EQ(worker.Sequence().GetState(), State::Failed);
        EXPECT_EQ(worker.Sequence().GetFailure(), c.failure);
        return;
    }
    ASSERT_TRUE(first.flip);
    EXPECT_EQ(worker.Sequence().GetCheck(), c.check);
    EXPECT_TRUE(worker.Draw(pass));
    // Checked on the screen, the flip awaits a look; at the server only, it
    // showed when the server carried it out.
    EXPECT_EQ(worker.Sequence().AwaitsFlip(), c.check == Check::Screen);
    EXPECT_EQ(worker.Sequence().GetState(), State::Sending);
}

INSTANTIATE_TEST_SUITE_P(Screens, FirstFlip,
                         testing::Values(CheckCase{"RestPictureSeen", Access::Readable, true, PanelPicture::Rest,
                                                   Check::Screen, false, Failure::None},
                                         // The screen can be read, and it never showed the panel: covered or
                                         // blanked.
                                         CheckCase{"CoveredFromTheStart", Access::Readable, true, PanelPicture::Neither,
                                                   Check::Screen, false, Failure::Unseen},
                                         // No look could read the screen at all: the server's word.
                                         CheckCase{"ReadsRefused", Access::Readable, false, PanelPicture::Neither,
                                                   Check::ServerOnly, true, Failure::None},
                                         // A rootless XWayland reads black.
                                         CheckCase{"MayReadBlack", Access::MaybeBlind, true, PanelPicture::Neither,
                                                   Check::ServerOnly, true, Failure::None},
                                         CheckCase{"RootfulXWayland", Access::MaybeBlind, true, PanelPicture::Rest,
                                                   Check::Screen, false, Failure::None},
                                         CheckCase{"NothingShowsTheScreen", Access::None, false, PanelPicture::Neither,
                                                   Check::ServerOnly, false, Failure::None}),
                         [](const testing::TestParamInfo<CheckCase>& p) { return std::string(p.param.name); });

// Up to the first flip of byte 0, with the screen read back.
Pass ToFirstFlip(Worker& worker)
{
    worker.Start();
    worker.Countdown(true, PanelPicture::Rest);
    Pass pass;
    worker.Begin(pass);
    worker.Sequence().PassEnded(pass);
    worker.Begin(pass);
    return pass;
}

// The looks after a flip was drawn: the first that sees its picture tells
// when it showed; none by the end of its segment fails the transmission.
struct LookCase {
    const char* name;
    // Milliseconds after the drawing, and whether that look sees the new
    // picture (else the old one), or reads nothing.
    std::vector<std::pair<int, PanelPicture>> looks;
    State state;
};

void PrintTo(const LookCase& c, std::ostream* out)
{
    *out << c.name;
}

class LooksAfterAFlip : public testing::TestWithParam<LookCase> {};

TEST_P(LooksAfterAFlip, TellWhenItShowedOrThatItDidNot)
{
    const LookCase& c = GetParam();
    Worker worker({0x57});
    const Pass pass = ToFirstFlip(worker);  // its segment is 50 ms
    ASSERT_TRUE(worker.Draw(pass));
    const Clock::time_point drawn = worker.Now();
    for (const auto& [ms, picture] : c.looks) {
        worker.Advance(drawn + milliseconds(ms) - worker.Now());
        worker.Look(picture != PanelPicture::Neither, picture);
    }
    EXPECT_EQ(worker.Sequence().GetState(), c.state);
    if (c.state == State::Failed) {
        EXPECT_EQ(worker.Sequence().GetFailure(), Failure::NotShown);
        EXPECT_EQ(worker.Sequence().FailedSegment().phase, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Looks, LooksAfterAFlip,
    testing::Values(
        LookCase{"SeenAtOnce", {{0, PanelPicture::Inverted}}, State::Sending},
        LookCase{"SeenLate",
                 {{0, PanelPicture::Rest}, {20, PanelPicture::Rest}, {30, PanelPicture::Inverted}},
                 State::Sending},
        // Unreadable looks say nothing until the segment ends.
        LookCase{"UnreadableThenSeen", {{5, PanelPicture::Neither}, {40, PanelPicture::Inverted}}, State::Sending},
        LookCase{"NotByItsDeadline", {{10, PanelPicture::Rest}, {51, PanelPicture::Rest}}, State::Failed},
        LookCase{"CoveredThrough", {{10, PanelPicture::Neither}, {60, PanelPicture::Neither}}, State::Failed}),
    [](const testing::TestParamInfo<LookCase>& p) { return std::string(p.param.name); });

TEST(TransmissionSequence, TheDisplaysTimeOfTheChangeBoundsWhenAFlipShowed)
{
    Worker worker({0x57});
    Pass pass = ToFirstFlip(worker);
    ASSERT_TRUE(worker.Draw(pass));
    const Clock::time_point drawn = worker.Now();
    // Seen only 15 ms later, but the display changed there 3 to 5 ms after
    // the drawing.
    ScreenLook look;
    look.ok = true;
    look.picture = PanelPicture::Inverted;
    look.before = drawn + milliseconds(14);
    look.after = drawn + milliseconds(15);
    look.changeTimed = true;
    look.firstChange = drawn + milliseconds(3);
    look.lastChange = drawn + milliseconds(5);
    worker.Sequence().Looked(look);
    ASSERT_FALSE(worker.Sequence().AwaitsFlip());
    const auto& flips = worker.Sequence().Flips();
    ASSERT_EQ(flips.size(), 1u);
    EXPECT_TRUE(flips[0].shown);
    EXPECT_EQ(flips[0].when.earliest, drawn + milliseconds(3));
    EXPECT_EQ(flips[0].when.latest, drawn + milliseconds(5));
}

TEST(TransmissionSequence, CheckedAtTheServerOnlyAFlipIntoAWindowNotViewableFails)
{
    for (const bool viewable : {true, false}) {
        Worker worker({0x57}, Access::MaybeBlind);
        worker.Start();
        worker.Countdown(true, PanelPicture::Neither);
        Pass pass;
        worker.Begin(pass);
        worker.Sequence().PassEnded(pass);
        worker.Begin(pass);
        EXPECT_EQ(worker.Draw(pass, viewable), viewable);
        EXPECT_EQ(worker.Sequence().GetState(), viewable ? State::Sending : State::Failed);
        if (!viewable) {
            EXPECT_EQ(worker.Sequence().GetFailure(), Failure::Hidden);
        }
    }
}

TEST(TransmissionSequence, AFlipThatCouldNotBeDrawnFails)
{
    Worker worker({0x57});
    const Pass pass = ToFirstFlip(worker);
    EXPECT_FALSE(worker.Draw(pass, true, false));
    EXPECT_EQ(worker.Sequence().GetFailure(), Failure::NotDrawn);
    EXPECT_EQ(worker.Sequence().FailureText(), "The panel could not be drawn on the screen");
}

TEST(TransmissionSequence, ABlankedScreenFailsTheTransmission)
{
    Worker worker({0x57});
    ToFirstFlip(worker);
    worker.Sequence().ScreenOn(true);
    EXPECT_EQ(worker.Sequence().GetState(), State::Sending);
    worker.Sequence().ScreenOn(false);
    EXPECT_EQ(worker.Sequence().GetFailure(), Failure::ScreenOff);
}

// The worker's record of a whole transmission: every flip, the picture it
// put up, and when it showed; a new Start begins a new record.
TEST(TransmissionSequence, RecordsEveryFlipAsItShowed)
{
    Worker worker({0x57});
    worker.Start();
    worker.Countdown(true, PanelPicture::Rest);
    for (Pass pass;;) {
        const TransmissionSequence::Section section = worker.Begin(pass);
        if (pass.kind == Kind::Idle) {
            break;
        }
        if (section.flip) {
            ASSERT_TRUE(worker.Draw(pass));
            worker.Look(true, worker.Drawn());
        }
        worker.Sequence().PassEnded(pass);
    }
    ASSERT_EQ(worker.Sequence().GetState(), State::Done);
    const auto& flips = worker.Sequence().Flips();
    ASSERT_EQ(flips.size(), 10u);
    for (std::size_t i = 0; i < flips.size(); ++i) {
        EXPECT_TRUE(flips[i].shown) << i;
        EXPECT_EQ(flips[i].inverted, i % 2 == 0) << i;
        EXPECT_EQ(flips[i].closing, i == 9) << i;
    }
    worker.Start();
    EXPECT_TRUE(worker.Sequence().Flips().empty());
}

// When each pass is due: the countdown's seconds from its start, the first
// byte's lead-in after them, and every pass after the first flip on the
// nominal timeline from that flip, however late a flip went out.
TEST(TransmissionSequence, EveryFlipIsDueOnTheNominalTimeline)
{
    Worker worker({0x57, 0x00});
    worker.Start();
    std::vector<long> dueMs;
    Clock::time_point start;
    Clock::time_point firstFlip;
    int flips = 0;
    for (Pass pass;;) {
        const TransmissionSequence::Section section = worker.Begin(pass);
        if (pass.kind == Kind::Idle) {
            break;
        }
        if (dueMs.empty()) {
            start = worker.Now();
        }
        const Clock::time_point from = flips > 0 ? firstFlip : start;
        dueMs.push_back(pass.due == Clock::time_point() ? -1 : long((pass.due - from) / milliseconds(1)));
        if (section.flip) {
            // The first flip goes out 7 ms late, the fourth 15 ms late; the
            // others on time.
            worker.Advance(milliseconds(flips == 0 ? 7 : flips == 3 ? 15 : 0));
            if (flips == 0) {
                firstFlip = worker.Now();
            }
            ++flips;
            // Checked at the server only: it showed when the server had it.
            worker.Sequence().FlipDrawn(pass, flips % 2 == 1, ScreenDrawing{true, true, worker.Now(), worker.Now()});
            worker.Look(true, flips % 2 == 1 ? PanelPicture::Inverted : PanelPicture::Rest);
        }
        worker.Sequence().PassEnded(pass);
    }
    // The first pass is due at once. 0x57: 1 1 1 0 1 0 1 0; 0x00: eight 0s.
    const std::vector<long> expected = {-1, 1000, 2000, 3000, 3050,
                                        // from the first flip on, measured from it
                                        50, 150, 250, 350, 400, 500, 550, 650, 700,
                                        // the closing flip, then byte 1
                                        700, 750, 800, 850, 900, 950, 1000, 1050, 1100, 1150, 1200};
    EXPECT_EQ(dueMs, expected);
    // The late flip made its segment longer and the next one shorter, each
    // within the margin.
    EXPECT_EQ(worker.Sequence().GetState(), State::Done);
}

namespace {

// Where the screen cannot be read, what the display server knows still
// fails a transfer: a window stacked over the panel, or another window
// taking the focus. Where the screen is read, the screen itself tells.
struct ServerWordCase {
    const char* name;
    Access access;
    bool lookSeesRest;  // the countdown saw the rest picture on the screen
    std::vector<ScreenBox> above;
    bool focusLost;
    Failure failure;  // None: the transfer goes on
};

void PrintTo(const ServerWordCase& c, std::ostream* out)
{
    *out << c.name;
}

class ServerWord : public testing::TestWithParam<ServerWordCase> {};

TEST_P(ServerWord, FailsTheTransferOnlyWhereNothingShowsTheScreen)
{
    const ServerWordCase& c = GetParam();
    Worker worker({0x57}, c.access);
    worker.Start();
    worker.Countdown(c.lookSeesRest, c.lookSeesRest ? PanelPicture::Rest : PanelPicture::Neither);
    Pass pass;
    worker.Begin(pass);
    worker.Sequence().PassEnded(pass);
    worker.Begin(pass);
    worker.Draw(pass);
    const ScreenBox panel{100, 100, 365, 174};
    worker.Sequence().WindowsAbove(panel, c.above);
    if (c.focusLost) {
        EXPECT_EQ(worker.Sequence().FocusLost(), c.failure == Failure::FocusLost);
    }
    EXPECT_EQ(worker.Sequence().GetFailure(), c.failure);
    EXPECT_EQ(worker.Sequence().GetState(), c.failure == Failure::None ? State::Sending : State::Failed);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, ServerWord,
    testing::Values(
        ServerWordCase{"NothingAbove", Access::None, false, {}, false, Failure::None},
        ServerWordCase{
            "AWindowElsewhere", Access::None, false, {{600, 100, 200, 200}, {0, 0, 100, 100}}, false, Failure::None},
        ServerWordCase{"AWindowOverACorner", Access::None, false, {{0, 0, 101, 101}}, false, Failure::Covered},
        ServerWordCase{"AWindowOverThePanel", Access::None, false, {{150, 120, 50, 20}}, false, Failure::Covered},
        ServerWordCase{"TheFocusTaken", Access::None, false, {}, true, Failure::FocusLost},
        // A rootless XWayland that turns out to read black: the server's word.
        ServerWordCase{"ReadsBlack", Access::MaybeBlind, false, {{150, 120, 50, 20}}, false, Failure::Covered},
        // Read off the screen: the screen shows a cover, not the server.
        ServerWordCase{"OnTheScreenAWindowAbove", Access::Readable, true, {{150, 120, 50, 20}}, false, Failure::None},
        ServerWordCase{"OnTheScreenTheFocusTaken", Access::Readable, true, {}, true, Failure::None}),
    [](const testing::TestParamInfo<ServerWordCase>& p) { return std::string(p.param.name); });

}  // namespace
