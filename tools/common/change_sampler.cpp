/*
 * Each look is compared with the last kept sample for its level and with m_lastLook for its gap,
 * so looks that are not kept still count in the gap figures.
 */
#include "common/change_sampler.h"

#include <algorithm>

void ChangeSampler::Look(double timeMs, bool light, double spreadMs)
{
    const LineSample look{timeMs, light, spreadMs};
    if (m_samples.empty()) {
        m_samples.push_back(look);
    } else {
        const SamplingGap gap{m_lastLook.timeMs - m_lastLook.spreadMs, timeMs + spreadMs};
        m_longestGapMs = std::max(m_longestGapMs, gap.Ms());
        if (gap.Ms() > kReceiverStallMs) {
            m_gaps.push_back(gap);
        }
        if (light != m_samples.back().light) {
            // When the last look was itself kept, as after two changes in a row, pushing it again
            // would duplicate it.
            if (m_lastLook.timeMs != m_samples.back().timeMs) {
                m_samples.push_back(m_lastLook);
            }
            m_samples.push_back(look);
        }
    }
    m_lastLook = look;
    ++m_lookCount;
}

double ChangeSampler::WatchedMs() const
{
    return m_samples.empty() ? 0.0 : m_lastLook.timeMs - m_samples.front().timeMs;
}
