#pragma once
// Displays that show a change only at their next frame boundary: what a
// transfer would have become on one (each flip moves to the next boundary,
// and so every segment changes by up to a frame), and how a transfer seen
// on one fell on its frames. No toolkit here.

#include <cstddef>
#include <vector>

#include "common/line_decoder.h"

// The share (0 to 1) of `phases` random phases of a display refreshing at
// `hz` for which every segment would still lie within the margin. The
// phases come from a fixed seed: the same segments give the same share.
double ShareWithinAtFrameRate(const std::vector<Segment>& segments, double hz, int phases);

// How the segments of a transfer watched on a display with frames of `hz`
// fell on them, the frame boundaries at whole multiples of the period on
// the receiver's clock (as the desktop test bed's frame compositor puts
// them on the monotonic clock).
struct FrameFit {
    std::size_t segments = 0;
    // Shown as their nominal length in whole frames (a length of a frame
    // and a half, 50 ms at 30 Hz, either as one frame or as two), as a
    // frame more or fewer than that, or further off.
    std::size_t nominal = 0;
    std::size_t oneOff = 0;
    std::size_t moreOff = 0;
    // The farthest a segment's length was from a whole number of frames,
    // however the receiver's uncertainty of its flips falls (a length
    // that may have been whole counts as whole).
    double farthestFromWholeMs = 0;
    // Where the flips fell: from the nearest frame boundary, the earliest
    // and the latest (negative: before it), each within half a frame, and
    // each as near the boundary as the receiver's uncertainty allows (a
    // flip known to within half the time between the looks around it).
    double earliestFromBoundaryMs = 0;
    double latestFromBoundaryMs = 0;
    // The largest of those uncertainties.
    double flipUncertaintyMs = 0;
};
FrameFit FitToFrames(const std::vector<Segment>& segments, double hz);
