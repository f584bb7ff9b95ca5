/*
 * Works out how segment lengths fare on a display that changes only at frame boundaries. One
 * function predicts: it shifts the nominal grid by random phases, moves both flips of each segment
 * to their next boundary and counts the phases that keep all lengths within the margin. The other
 * describes segments already seen on such a display, with the grid fixed at phase 0. They share no
 * state, and both return zeros for no segments or a rate that is not positive.
 */
#include "common/frame_model.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "common/line_verdict.h"

namespace {

// Where a flip at `ms` shows: the first frame boundary at or after it.
double NextBoundary(double ms, double frameMs, double phaseMs)
{
    // With 20 ms frames at phase 5, a flip at 30 shows at 45, and one at 45 stays there.
    return phaseMs + frameMs * std::ceil((ms - phaseMs) / frameMs);
}

}  // namespace

double ShareWithinAtFrameRate(const std::vector<Segment>& segments, double hz, int phases)
{
    if (segments.empty() || phases <= 0 || hz <= 0) {
        return 0;
    }
    const double frameMs = 1000 / hz;
    std::mt19937 random(20261216u);
    std::uniform_real_distribution<double> phase(0, frameMs);
    int within = 0;
    for (int i = 0; i < phases; ++i) {
        const double phaseMs = phase(random);
        bool all = true;
        for (const Segment& segment : segments) {
            const double shownMs =
                NextBoundary(segment.endMs, frameMs, phaseMs) - NextBoundary(segment.startMs, frameMs, phaseMs);
            if (std::fabs(shownMs - segment.nominalMs) > kSegmentMarginMs) {
                all = false;
                break;
            }
        }
        within += all ? 1 : 0;
    }
    return double(within) / phases;
}

FrameFit FitToFrames(const std::vector<Segment>& segments, double hz)
{
    FrameFit fit;
    if (segments.empty() || hz <= 0) {
        return fit;
    }
    const double frameMs = 1000 / hz;
    // Frame counts are whole or half numbers; the slack keeps a rounding
    // error of the division from moving one to the next bucket.
    constexpr double kSlackFrames = 1e-6;
    // Both start a full frame out, beyond the half frame a flip can reach, so the first flip
    // placed replaces them.
    fit.earliestFromBoundaryMs = frameMs;
    fit.latestFromBoundaryMs = -frameMs;
    // A flip at flipMs, somewhere within half its gap of it.
    auto place = [&](double flipMs, double gapMs) {
        // With 20 ms frames, a flip at 57 lies at -3; a gap of 4 brings it to -1.
        const double fromBoundary = flipMs - frameMs * std::round(flipMs / frameMs);
        const double nearest = std::fabs(fromBoundary) <= gapMs / 2 ? 0
                               : fromBoundary > 0                   ? fromBoundary - gapMs / 2
                                                                    : fromBoundary + gapMs / 2;
        fit.earliestFromBoundaryMs = std::min(fit.earliestFromBoundaryMs, nearest);
        fit.latestFromBoundaryMs = std::max(fit.latestFromBoundaryMs, nearest);
        fit.flipUncertaintyMs = std::max(fit.flipUncertaintyMs, gapMs / 2);
    };
    for (const Segment& segment : segments) {
        ++fit.segments;
        const double frames = std::round(segment.measuredMs / frameMs);
        // Negative when the uncertainty exceeds the distance; the maximum with the initial 0 then
        // counts the length as whole.
        const double fromWholeMs = std::fabs(segment.measuredMs - frames * frameMs) - segment.UncertaintyMs();
        fit.farthestFromWholeMs = std::max(fit.farthestFromWholeMs, fromWholeMs);
        // A nominal 50 ms at 30 Hz is 1.5 frames, so one or two measured frames are both 0.5 off.
        const double off = std::fabs(frames - segment.nominalMs / frameMs);
        if (off <= 0.5 + kSlackFrames) {
            ++fit.nominal;
        } else if (off <= 1.5 + kSlackFrames) {
            ++fit.oneOff;
        } else {
            ++fit.moreOff;
        }
        place(segment.startMs, segment.startGapMs);
        place(segment.endMs, segment.endGapMs);
    }
    return fit;
}
