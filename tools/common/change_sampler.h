#pragma once
// What a light sensor on the panel keeps of its looks: the first look and
// the looks on both sides of every change. That is all the decoder needs,
// since it places each flip midway between the two looks around it. No
// toolkit here.

#include <cstddef>
#include <vector>

#include "common/line_decoder.h"
#include "common/line_verdict.h"

class ChangeSampler {
public:
    // One look at the point, taken within timeMs +- spreadMs; looks come
    // in time order.
    void Look(double timeMs, bool light, double spreadMs = 0);

    // The kept looks, ready for DecodeLine.
    const std::vector<LineSample>& Samples() const { return m_samples; }
    std::size_t LookCount() const { return m_lookCount; }
    // The longest time between two looks (from the earliest the one could
    // have been taken to the latest the next could): a flip in it is known
    // only to within half of it.
    double LongestGapMs() const { return m_longestGapMs; }
    // Every such time longer than kReceiverStallMs.
    const std::vector<SamplingGap>& Gaps() const { return m_gaps; }
    // The latest look; 0 before the first.
    double LastLookMs() const { return m_lastLook.timeMs; }
    // From the first look to the latest; 0 before two looks.
    double WatchedMs() const;

private:
    std::vector<LineSample> m_samples;
    LineSample m_lastLook;
    std::size_t m_lookCount = 0;
    double m_longestGapMs = 0;
    std::vector<SamplingGap> m_gaps;
};
