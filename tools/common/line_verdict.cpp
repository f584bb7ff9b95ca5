#include "common/line_verdict.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "programmer/transmission_sequence.h"

// The receiver holds the screen to what the transmitter holds its own flips to.
static_assert(kSegmentMarginMs == double(TransmissionSequence::kSegmentTolerance.count()));

namespace {

std::string Format(const char* format, double a)
{
    char text[160];
    std::snprintf(text, sizeof text, format, a);
    return text;
}

// "1 segment", "2 segments".
std::string Count(std::size_t n, const char* thing)
{
    return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

// A pause of at least `minimumMs` overlaps the span.
bool PausedWithin(const std::vector<SamplingGap>& gaps, double fromMs, double toMs, double minimumMs)
{
    return std::any_of(gaps.begin(), gaps.end(), [&](const SamplingGap& gap) {
        return gap.Ms() >= minimumMs && gap.fromMs < toMs && gap.toMs > fromMs;
    });
}

// The transmission to judge: the first that arrived whole, else the last.
std::size_t Chosen(const Reception& reception)
{
    for (std::size_t i = 0; i < reception.transmissions.size(); ++i) {
        if (reception.transmissions[i].Complete()) {
            return i;
        }
    }
    return reception.transmissions.size() - 1;
}

}  // namespace

std::vector<SamplingGap> CommonGaps(const std::vector<SamplingGap>& a, const std::vector<SamplingGap>& b)
{
    std::vector<SamplingGap> both;
    for (const SamplingGap& x : a) {
        for (const SamplingGap& y : b) {
            const SamplingGap overlap{std::max(x.fromMs, y.fromMs), std::min(x.toMs, y.toMs)};
            if (overlap.Ms() > kReceiverStallMs) {
                both.push_back(overlap);
            }
        }
    }
    std::sort(both.begin(), both.end(), [](const SamplingGap& x, const SamplingGap& y) { return x.fromMs < y.fromMs; });
    return both;
}

SegmentJudgement JudgeSegment(const Segment& segment, const std::vector<SamplingGap>& gaps, bool everyFlipSeen)
{
    if (!everyFlipSeen && PausedWithin(gaps, segment.startMs, segment.endMs, kHidingStallMs)) {
        return SegmentJudgement::NotJudged;
    }
    const double error = std::fabs(segment.ErrorMs());
    const double uncertainty = segment.UncertaintyMs();
    if (error + uncertainty <= kSegmentMarginMs) {
        return SegmentJudgement::Within;
    }
    if (error - uncertainty > kSegmentMarginMs) {
        return SegmentJudgement::Outside;
    }
    return SegmentJudgement::NotJudged;
}

Verdict JudgeReception(const Watched& watched)
{
    Verdict verdict;
    const Reception& reception = watched.reception;
    if (reception.transmissions.empty()) {
        verdict.reasons.push_back("no transmission began");
        return verdict;
    }
    verdict.transmission = Chosen(reception);
    const Transmission& t = reception.transmissions[verdict.transmission];
    const bool whole = t.Complete();
    // Exactly the bytes that were sent, and nothing after them: had a pause
    // of the receiver hidden two flips, the count of flips that frames the
    // bytes would be off by two, and every byte after it wrong. So no pause
    // before the last byte hid a flip, and one inside a segment (not around
    // its flips) leaves it to be judged by its two flips.
    const bool everyFlipSeen = whole && watched.expected && t.bytes == *watched.expected &&
                               std::none_of(reception.flipsMs.begin(), reception.flipsMs.end(),
                                            [&](double flip) { return flip > t.lastFlipMs; });

    // The first pause of the receiver long enough to hide a whole segment,
    // from the first flip on (after the last byte, where every flip was
    // seen). The count of flips frames the bytes, so after it the decoding
    // may be off by two flips: nothing decoded after it is held against the
    // sender.
    std::optional<SamplingGap> hiding;
    for (const SamplingGap& gap : watched.gaps) {
        const double from = everyFlipSeen ? t.lastFlipMs : t.firstFlipMs;
        if (gap.Ms() >= kHidingStallMs && gap.toMs > from) {
            hiding = gap;
            break;
        }
    }
    // Until the last byte's closing flip, or the end of the watch for a
    // transmission that did not arrive whole.
    const double spanEndMs = whole ? t.lastFlipMs : watched.endMs;
    const bool framingTrusted = !hiding || hiding->fromMs >= spanEndMs;

    std::vector<Segment> shown = t.segments;
    shown.insert(shown.end(), t.partial.begin(), t.partial.end());
    for (const Segment& segment : shown) {
        SegmentJudgement judgement = JudgeSegment(segment, watched.gaps, everyFlipSeen);
        if (hiding && segment.startMs >= hiding->fromMs) {
            judgement = SegmentJudgement::NotJudged;
        }
        verdict.judged.push_back({segment, judgement});
        if (judgement != SegmentJudgement::Within) {
            verdict.doubtful.push_back({segment, judgement});
        }
        switch (judgement) {
            case SegmentJudgement::Within:
                ++verdict.within;
                break;
            case SegmentJudgement::Outside:
                ++verdict.outside;
                break;
            case SegmentJudgement::NotJudged:
                ++verdict.notJudged;
                continue;  // not a candidate for the worst
        }
        if (!verdict.worst || std::fabs(segment.ErrorMs()) > std::fabs(verdict.worst->ErrorMs())) {
            verdict.worst = segment;
        }
    }
    // Only a whole image has an end to flip after; the flips of a broken
    // one are its own.
    if (whole) {
        verdict.extraFlips = std::size_t(std::count_if(reception.flipsMs.begin(), reception.flipsMs.end(),
                                                       [&](double flip) { return flip > t.lastFlipMs; }));
    }
    const double lastFlipMs = reception.flipsMs.empty() ? t.lastFlipMs : reception.flipsMs.back();
    verdict.restMs = std::max(0.0, watched.endMs - lastFlipMs);

    // What the sender did wrong, as far as the receiver saw it.
    std::vector<std::string> faults;
    if (verdict.outside > 0) {
        faults.push_back(Count(verdict.outside, "segment") +
                         Format(" outside the margin of %.0f ms", kSegmentMarginMs));
    }
    if (verdict.extraFlips > 0 && framingTrusted) {
        faults.push_back(Count(verdict.extraFlips, "flip") + " after the last byte");
    }
    std::vector<std::string> wrongBytes;
    if (t.brokenOff) {
        wrongBytes.push_back("broken off");
    } else if (!whole) {
        wrongBytes.push_back("incomplete");
    } else if (t.bytes.size() != t.AnnouncedSize() || !CheckProgramImage(t.bytes).Verified()) {
        wrongBytes.push_back("frames or checksums wrong");
    }
    if (watched.expected && t.bytes != *watched.expected) {
        wrongBytes.push_back("not the bytes expected");
    }
    // What the receiver could not see.
    std::vector<std::string> unseen;
    if (hiding) {
        unseen.push_back(Format("the receiver looked away for %.0f ms, long enough to miss a segment", hiding->Ms()) +
                         (framingTrusted ? " while the panel rested" : ""));
    }
    if (verdict.notJudged > 0) {
        unseen.push_back(Count(verdict.notJudged, "segment") + " not judged");
    }
    if (verdict.restMs < kRestAfterMs && verdict.extraFlips == 0) {
        unseen.push_back(Format("the panel was watched only %.1f s after the last flip", verdict.restMs / 1000));
    }

    if (!faults.empty() || (!wrongBytes.empty() && framingTrusted)) {
        verdict.result = Verdict::Result::NotVerified;
        verdict.reasons = faults;
        verdict.reasons.insert(verdict.reasons.end(), wrongBytes.begin(), wrongBytes.end());
    } else if (!unseen.empty() || !wrongBytes.empty()) {
        verdict.result = Verdict::Result::NotJudged;
        verdict.reasons = wrongBytes;
        verdict.reasons.insert(verdict.reasons.end(), unseen.begin(), unseen.end());
    } else {
        verdict.result = Verdict::Result::Verified;
    }
    return verdict;
}

const char* ResultText(Verdict::Result result)
{
    switch (result) {
        case Verdict::Result::Verified:
            return "received and verified";
        case Verdict::Result::NotVerified:
            return "NOT verified";
        case Verdict::Result::NotJudged:
            return "not judged";
        case Verdict::Result::NothingReceived:
            return "nothing received";
    }
    return "?";
}

std::optional<OpenSegment> OpenSegmentOf(const Transmission& t, double endMs)
{
    // A transmission that stopped between two bytes ended in a rest lead-in.
    if (!t.brokenOff && t.Complete()) {
        return std::nullopt;
    }
    OpenSegment open;
    if (t.partial.empty()) {
        open.byteIndex = t.bytes.size();
        open.startMs = t.lastFlipMs;
    } else {
        const Segment& last = t.partial.back();
        open.byteIndex = last.byteIndex;
        open.phase = last.phase + 1;
        open.startMs = last.endMs;
        open.uncertaintyMs = last.endGapMs / 2;
    }
    open.openMs = endMs - open.startMs;
    // The lead-in's phases are short; a bit may be long.
    const double longestMs = open.phase < 2 ? kShortPhaseMs : kLongPhaseMs;
    open.surelyLate = open.openMs - open.uncertaintyMs > longestMs + kSegmentMarginMs;
    return open;
}
