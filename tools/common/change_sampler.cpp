#include "common/change_sampler.h"

#include <algorithm>

void ChangeSampler::Look(double timeMs, bool light)
{
    const LineSample look{timeMs, light};
    if (m_samples.empty()) {
        m_samples.push_back(look);
    } else {
        m_longestGapMs = std::max(m_longestGapMs, timeMs - m_lastLook.timeMs);
        if (timeMs - m_lastLook.timeMs > kReceiverStallMs) {
            m_gaps.push_back({m_lastLook.timeMs, timeMs});
        }
        if (light != m_samples.back().light) {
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
