#include "programmer/told_changes.h"

#include <algorithm>

#include <time.h>

namespace {

// How far `sequence` comes after `from`, in the order requests are numbered
// (the numbers wrap at 16 bits).
std::uint16_t After(std::uint16_t from, std::uint16_t sequence)
{
    return std::uint16_t(sequence - from);
}

bool NotBefore(std::uint16_t from, std::uint16_t sequence)
{
    return After(from, sequence) < 0x8000;
}

}  // namespace

ToldChanges::Clock::duration ToldChanges::LagOf(Clock::duration coarseResolution)
{
    const auto ms = std::chrono::milliseconds(1);
    if (coarseResolution <= Clock::duration::zero()) {
        return 2 * ms;  // not known: as coarse as the server would read
    }
    return coarseResolution <= ms ? ms + coarseResolution : ms;
}

ToldChanges::Clock::duration ToldChanges::ToldLag()
{
    static const Clock::duration lag = [] {
        timespec resolution{};
        if (clock_getres(CLOCK_MONOTONIC_COARSE, &resolution) != 0) {
            return LagOf(Clock::duration::zero());
        }
        return LagOf(std::chrono::seconds(resolution.tv_sec) + std::chrono::nanoseconds(resolution.tv_nsec));
    }();
    return lag;
}

void ToldChanges::Sent(std::uint16_t sequence, Clock::time_point at)
{
    m_sent.push_back({sequence, at});
    if (m_sent.size() > kKept) {
        m_sent.pop_front();
    }
}

ToldChanges::Clock::time_point ToldChanges::LeftBy(std::uint16_t from, Clock::time_point fromSent,
                                                   std::uint16_t sequence) const
{
    Clock::time_point left = fromSent;
    for (const Request& request : m_sent) {
        if (NotBefore(from, request.sequence) && After(from, request.sequence) <= After(from, sequence)) {
            left = std::max(left, request.sent);
        }
    }
    return left;
}

std::optional<ToldChanges::Span> ToldChanges::SpanOf(const std::vector<Change>& changes, std::uint16_t from,
                                                     Clock::time_point fromSent, Clock::time_point readAfter) const
{
    if (changes.empty()) {
        return std::nullopt;
    }
    // The picture came with one of them: not before the first of them in
    // the server's order, and told by the last told.
    const Change* first = &changes.front();
    Clock::time_point lastTold = changes.front().told;
    for (const Change& change : changes) {
        if (After(from, change.sequence) < After(from, first->sequence)) {
            first = &change;
        }
        lastTold = std::max(lastTold, change.told);
    }
    const Span span{std::max(LeftBy(from, fromSent, first->sequence), first->passed),
                    std::min(lastTold + m_lag, readAfter)};
    if (span.last < span.first) {
        return std::nullopt;
    }
    return span;
}
