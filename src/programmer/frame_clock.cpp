#include "programmer/frame_clock.h"

#include <algorithm>
#include <cmath>

namespace {

using Clock = FrameClock::Clock;

// Fewer probes than this say too little about the frames.
constexpr std::size_t kFewestProbes = 12;
// Where the times drawings show at spread less than this after the
// drawings, the screen shows each at once: it has no frames to speak of.
constexpr double kFramelessSpreadMs = 3;
// How far a time a drawing showed may lie from its frame's on the screen
// (the display's own timestamps come to the millisecond) and still count.
constexpr double kOnLatticeMs = 1.5;
// The share of probes that must lie on the frames found.
constexpr double kInlierShare = 0.85;
// The time between two probes shown one after another, as the display
// reports them to the millisecond, may be this far from a whole number of
// frames.
constexpr double kBetweenMs = 1.0;
// How the period is searched: from the longest down, in these steps.
constexpr double kPeriodStepMs = 0.005;
// A drawing known to have shown only within a longer time than this says
// too little of the frames.
constexpr double kWidestShownMs = 3;
// Two frame counts whose totals are this close to nominal are as good.
constexpr double kTieMs = 0.5;
// Observations kept while a transmission runs; the frames are refitted on
// the latest of them.
constexpr std::size_t kKept = 600;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

Clock::duration FromMs(double ms)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(ms));
}

double Quantile(std::vector<double> values, double q)
{
    std::sort(values.begin(), values.end());
    const std::size_t at = std::min(values.size() - 1, std::size_t(q * double(values.size() - 1) + 0.5));
    return values[at];
}

// The time a drawing showed, and how far either way it may lie from it.
double ShownMs(const FrameClock::Observation& o, Clock::time_point origin)
{
    return (Ms(o.shownEarliest - origin) + Ms(o.shownLatest - origin)) / 2;
}

double ShownSpreadMs(const FrameClock::Observation& o)
{
    return Ms(o.shownLatest - o.shownEarliest) / 2;
}

// Least squares of `shown` against whole frame counts: shown = first + period
// * frame. Returns false when there are too few distinct frames.
bool FitLine(const std::vector<double>& frames, const std::vector<double>& shown, double& first, double& period)
{
    const double n = double(frames.size());
    if (frames.size() < 2) {
        return false;
    }
    double meanFrame = 0;
    double meanShown = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        meanFrame += frames[i] / n;
        meanShown += shown[i] / n;
    }
    double covariance = 0;
    double variance = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        covariance += (frames[i] - meanFrame) * (shown[i] - meanShown);
        variance += (frames[i] - meanFrame) * (frames[i] - meanFrame);
    }
    if (variance <= 0) {
        return false;
    }
    period = covariance / variance;
    first = meanShown - period * meanFrame;
    return true;
}

}  // namespace

void FrameClock::Reset()
{
    m_probes.clear();
    m_flips.clear();
    m_found = false;
    m_periodMs = 0;
}

void FrameClock::Observe(const Observation& observation)
{
    if (Ms(observation.shownLatest - observation.shownEarliest) > kWidestShownMs) {
        return;  // it says too little of when it showed
    }
    if (observation.probe) {
        m_probes.push_back(observation);
        return;
    }
    m_flips.push_back(observation);
    if (m_flips.size() > kKept) {
        m_flips.erase(m_flips.begin());
    }
    if (m_found) {
        // Keeps up with a display whose clock runs a little apart from
        // this machine's.
        m_found = Track();
    }
}

bool FrameClock::Fit()
{
    m_found = false;
    if (m_probes.size() < kFewestProbes) {
        return false;
    }
    const Clock::time_point origin = m_probes.front().sent;

    // Without frames each drawing shows soon after it reached the server,
    // as soon after each time; with them, anywhere up to a frame later.
    std::vector<double> latencies;
    for (const Observation& o : m_probes) {
        latencies.push_back(ShownMs(o, origin) - Ms(o.sent - origin));
    }
    if (Quantile(latencies, 0.9) - Quantile(latencies, 0.1) < kFramelessSpreadMs) {
        return false;
    }

    // The period: the one for which the times between probes shown one
    // after another are most often whole numbers of periods; of those that
    // fit as well (its fractions do), the longest. The probes come more
    // than a frame apart, at random, so a screen without frames fits none.
    std::vector<double> between;
    for (std::size_t i = 1; i < m_probes.size(); ++i) {
        between.push_back(ShownMs(m_probes[i], origin) - ShownMs(m_probes[i - 1], origin));
    }
    const auto fitting = [&between](double candidate) {
        std::size_t fit = 0;
        for (double gap : between) {
            const double frames = std::round(gap / candidate);
            fit += frames >= 1 && std::fabs(gap - frames * candidate) <= kBetweenMs;
        }
        return fit;
    };
    std::size_t most = 0;
    for (double candidate = kLongestPeriodMs; candidate >= kShortestPeriodMs; candidate -= kPeriodStepMs) {
        most = std::max(most, fitting(candidate));
    }
    if (double(most) < kInlierShare * double(between.size())) {
        return false;
    }
    double coarse = 0;
    for (double candidate = kLongestPeriodMs; candidate >= kShortestPeriodMs; candidate -= kPeriodStepMs) {
        if (fitting(candidate) + 1 >= most) {
            coarse = candidate;
            break;
        }
    }
    // Near the period, a little longer and shorter ones fit as well: the
    // period itself is the one that fits the gaps best, each counted in
    // the whole frames it lasted.
    double framesSquared = 0;
    double gapsFrames = 0;
    for (double gap : between) {
        const double frames = std::round(gap / coarse);
        if (frames >= 1 && std::fabs(gap - frames * coarse) <= kBetweenMs * frames) {
            framesSquared += frames * frames;
            gapsFrames += gap * frames;
        }
    }
    if (framesSquared == 0) {
        return false;
    }
    const double period = gapsFrames / framesSquared;
    m_periodMs = period;
    m_shown0 = origin + FromMs(ShownMs(m_probes.front(), origin));
    m_shownAfterBoundaryMs = 0;
    if (!Track()) {
        return false;
    }

    // Where the boundaries lie: a drawing that showed with frame n reached
    // the server by its boundary (so the boundary lies after the drawing
    // left), and missed frame n - 1 (so that boundary lies before the
    // drawing was carried out).
    std::vector<double> after;
    std::vector<double> before;
    for (const Observation& o : m_probes) {
        const double at = ShownMs(o, origin);
        const double frame = std::round(Ms(origin + FromMs(at) - m_shown0) / m_periodMs);
        const double shownOfFrame = Ms(m_shown0 - origin) + frame * m_periodMs;
        if (std::fabs(at - shownOfFrame) > std::max(kOnLatticeMs, ShownSpreadMs(o) + 0.5)) {
            continue;
        }
        after.push_back(Ms(o.sent - origin) - shownOfFrame);
        before.push_back(Ms(o.reached - origin) - (shownOfFrame - m_periodMs));
    }
    if (after.empty()) {
        return false;
    }
    // A stray drawing (held up in the server, a frame the display skipped)
    // may contradict the others; the bounds hold for nearly all of them.
    const double low = Quantile(after, 0.98);
    const double high = Quantile(before, 0.02);
    if (low > high + kOnLatticeMs) {
        return false;
    }
    // The boundary, relative to the time its frame is seen to show.
    m_shownAfterBoundaryMs = -(low + high) / 2;
    m_found = true;
    return true;
}

bool FrameClock::Track()
{
    std::vector<const Observation*> all;
    for (const Observation& o : m_probes) {
        all.push_back(&o);
    }
    for (const Observation& o : m_flips) {
        all.push_back(&o);
    }
    const Clock::time_point origin = m_shown0;
    double first = 0;
    double period = m_periodMs;
    // Each observation counted in the frame it lies nearest, then the line
    // through them; twice, the frames counted anew with the better line.
    std::size_t probesOn = 0;
    std::size_t on = 0;
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<double> frames;
        std::vector<double> shown;
        probesOn = 0;
        for (const Observation* o : all) {
            const double at = ShownMs(*o, origin);
            const double frame = std::round((at - first) / period);
            if (std::fabs(at - (first + frame * period)) <= std::max(kOnLatticeMs, ShownSpreadMs(*o) + 0.5)) {
                frames.push_back(frame);
                shown.push_back(at);
                probesOn += o->probe;
            }
        }
        on = frames.size();
        if (!FitLine(frames, shown, first, period)) {
            return false;
        }
    }
    if (double(on) < kInlierShare * double(all.size()) || double(probesOn) < kInlierShare * double(m_probes.size()) ||
        period < kShortestPeriodMs || period > kLongestPeriodMs) {
        return false;
    }
    m_periodMs = period;
    m_shown0 = origin + FromMs(first);
    return true;
}

Clock::time_point FrameClock::Boundary0() const
{
    return m_shown0 - FromMs(m_shownAfterBoundaryMs);
}

std::int64_t FrameClock::FrameOf(Clock::time_point t) const
{
    return std::int64_t(std::ceil(Ms(t - Boundary0()) / m_periodMs));
}

Clock::time_point FrameClock::MiddleOf(std::int64_t frame) const
{
    return Boundary0() + FromMs((double(frame) - 0.5) * m_periodMs);
}

Clock::time_point FrameClock::BoundaryOf(std::int64_t frame) const
{
    return Boundary0() + FromMs(double(frame) * m_periodMs);
}

std::int64_t FrameClock::FramesFor(double nominalMs, double errorMs) const
{
    const std::int64_t fewer = std::max<std::int64_t>(1, std::int64_t(std::floor(nominalMs / m_periodMs)));
    std::int64_t best = fewer;
    double bestScore = 0;
    for (std::int64_t frames = fewer; frames <= fewer + 1; ++frames) {
        const double off = double(frames) * m_periodMs - nominalMs;
        // Within the margin first, the one that keeps the timeline nearest
        // nominal; where neither is, the nearer one.
        const double score = std::fabs(off) <= kSegmentMarginMs ? std::fabs(errorMs + off) : 1e9 + std::fabs(off);
        // Nearly as good is not better: the fewer frames, so that a period
        // refitted by a hair never changes the choice.
        if (frames == fewer || score < bestScore - kTieMs) {
            best = frames;
            bestScore = score;
        }
    }
    return best;
}
