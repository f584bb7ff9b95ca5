/*
 * Estimates by random trials how often a transfer survives rounding to frames: each trial draws
 * one phase, shared by all its segments, and a single segment outside the margin fails the whole
 * trial.
 */
#include "common/frame_model.h"

#include <cmath>
#include <random>

#include "common/line_verdict.h"

namespace {

// Where a flip at `ms` shows: the first frame boundary at or after it.
double NextBoundary(double ms, double frameMs, double phaseMs)
{
    // With 10 ms frames and phase 3, a flip at 15 gives 3 + 10 * ceil(1.2) = 23, while one at 13
    // stays at 13.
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
