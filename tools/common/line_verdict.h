#pragma once
// The receiver's verdict on what it watched: whether the image arrived
// whole, with every segment inside the controller's decision margin and
// nothing flipped after it, and how much of that the receiver could see
// at all. No toolkit here.
//
// The receiver is a program on the same machine as the sender: now and then
// it is itself descheduled and looks away. What it did not see is never
// counted against the sender; it is reported as not judged.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/line_decoder.h"
#include "programmer/line_code.h"

// How far a segment may be from its nominal length on the screen. A
// controller that decides at 75 ms keeps a margin of 5 ms; the transmitter
// judges its own flips against the same figure.
constexpr double kSegmentMarginMs = 20;
// A pause between two looks longer than this is the receiver's own stall,
// reported as such (at 2 kHz the looks are half a millisecond apart).
constexpr double kReceiverStallMs = 5;
// The shortest segment inside the margin. A pause at least this long could
// hide a whole segment (two flips): a segment that contains one is not judged.
constexpr double kHidingStallMs = kShortPhaseMs - kSegmentMarginMs;
// After the last byte the panel must rest this long, watched, before the
// receiver can say that nothing more was flipped.
constexpr double kRestAfterMs = 1500;

// A pause of the receiver's own: no look between these two.
struct SamplingGap {
    double fromMs = 0;
    double toMs = 0;
    double Ms() const { return toMs - fromMs; }
};

// The pauses of two receivers looking at once: when neither looked, for
// longer than kReceiverStallMs.
std::vector<SamplingGap> CommonGaps(const std::vector<SamplingGap>& a, const std::vector<SamplingGap>& b);

enum class SegmentJudgement {
    Within,     // inside the margin however the receiver's uncertainty falls
    Outside,    // outside it however the uncertainty falls
    NotJudged,  // the receiver's uncertainty leaves it open, or it could have missed flips
};
// `gaps`: the receiver's pauses longer than kReceiverStallMs. A pause
// around one of the segment's flips widens its uncertainty (the flip is
// known to within half the pause); a pause inside it of kHidingStallMs or
// more could have hidden two flips, unless `everyFlipSeen` (the exact bytes
// arrived, so no flip was hidden).
SegmentJudgement JudgeSegment(const Segment& segment, const std::vector<SamplingGap>& gaps, bool everyFlipSeen = false);

// What the receiver watched, for the verdict.
struct Watched {
    Reception reception;
    // The receiver's pauses longer than kReceiverStallMs.
    std::vector<SamplingGap> gaps;
    // The last look.
    double endMs = 0;
    // The image the sender was given, when the receiver was told.
    std::optional<std::vector<std::uint8_t>> expected;
};

// A segment with what was made of it.
struct JudgedSegment {
    Segment segment;
    SegmentJudgement judgement = SegmentJudgement::Within;
};

struct Verdict {
    enum class Result {
        Verified,         // byte-exact, every segment within the margin, then rest
        NotVerified,      // the sender's fault, as far as the receiver saw
        NotJudged,        // the receiver missed part of it: nothing against the sender
        NothingReceived,  // no transmission began
    };
    Result result = Result::NothingReceived;
    // The transmission judged: the first one that arrived whole, else the last.
    std::size_t transmission = 0;
    std::size_t within = 0;
    std::size_t outside = 0;
    std::size_t notJudged = 0;
    // The judged segment furthest from its nominal length, if any.
    std::optional<Segment> worst;
    // Every segment with its judgement, in order, those of a byte broken off
    // included: where a sender gave up, they show why.
    std::vector<JudgedSegment> judged;
    // Those outside the margin or not judged.
    std::vector<JudgedSegment> doubtful;
    // Flips after the judged transmission's last closing flip.
    std::size_t extraFlips = 0;
    // How long the panel was watched at rest after the last flip seen.
    double restMs = 0;
    // Why the result is not Verified, in a few words each.
    std::vector<std::string> reasons;
};

Verdict JudgeReception(const Watched& watched);

// The segment a transmission that did not arrive whole ended in: its last flip began it,
// and no flip ended it until the watch ended. Where a sender broke off
// right after a late flip and put the rest picture back at once, the
// receiver may have seen neither of the two: all it saw is this segment,
// left open.
struct OpenSegment {
    std::size_t byteIndex = 0;
    int phase = 0;
    double startMs = 0;
    double openMs = 0;         // from its start to the last look
    double uncertaintyMs = 0;  // of its start
    bool surelyLate = false;   // open longer than any segment of its phase may be
};

// Nothing for a transmission that arrived whole; `endMs`: the last look.
std::optional<OpenSegment> OpenSegmentOf(const Transmission& t, double endMs);
// "received and verified", "NOT verified", "not judged", "nothing received".
const char* ResultText(Verdict::Result result);
