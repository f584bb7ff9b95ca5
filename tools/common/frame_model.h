#pragma once
// What a transfer would have become on a display that shows a change only
// at its next frame boundary: each flip moves to the next boundary, and so
// every segment changes by up to a frame. No toolkit here.

#include <vector>

#include "common/line_decoder.h"

// The share (0 to 1) of `phases` random phases of a display refreshing at
// `hz` for which every segment would still lie within the margin. The
// phases come from a fixed seed: the same segments give the same share.
double ShareWithinAtFrameRate(const std::vector<Segment>& segments, double hz, int phases);
