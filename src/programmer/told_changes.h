#pragma once
// When a change at the panel's middle that the X server told of came on the
// screen, on this machine's clock. The server tells of a drawing once it
// has carried it out, with its millisecond at that moment: a server held up
// between drawing and telling (a busy machine) tells late, so the time told
// bounds the change from above only. From below, the change came after
// every request of this connection's that the server had carried out
// before it, as it carries out one request at a time: each report carries
// the number of the last of them, and the worker keeps when each of its
// recent requests left. It also came after any time the server told of its
// own clock before it: the server reads its clock, tells, and only then
// goes on to the drawing. No toolkit and no X here.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

class ToldChanges {
public:
    using Clock = std::chrono::steady_clock;

    // How long after a time told the change may have come: anywhere in its
    // millisecond, and where the X server reads the coarse clock, up to that
    // clock's resolution later. It reads the coarse one only where that
    // counts in a millisecond or less (the X.org server's rule; how fine it
    // counts on this machine is `coarseResolution`, zero where unknown).
    static Clock::duration LagOf(Clock::duration coarseResolution);
    // On this machine.
    static Clock::duration ToldLag();

    explicit ToldChanges(Clock::duration toldLag = ToldLag()) : m_lag(toldLag) {}
    Clock::duration Lag() const { return m_lag; }

    // A change told: the number of the last request of ours carried out
    // before it, and the server's time of it on this machine's clock; and
    // the latest time the server told of its own clock before it (the epoch
    // where none), which it came after.
    struct Change {
        std::uint16_t sequence = 0;
        Clock::time_point told;
        Clock::time_point passed{};
    };
    // When a change came: at some time between these.
    struct Span {
        Clock::time_point first;
        Clock::time_point last;
    };

    // A request of ours leaving for the server. Requests are numbered in the
    // order they leave; only the latest few are kept.
    void Sent(std::uint16_t sequence, Clock::time_point at);

    // When the latest request of ours numbered from `from` up to `sequence`
    // left; `fromSent` (when request `from` left) where none is known.
    Clock::time_point LeftBy(std::uint16_t from, Clock::time_point fromSent, std::uint16_t sequence) const;

    // Where a read of the screen shows a picture that came with one of
    // `changes`, all told after request `from` (which left at `fromSent`)
    // and before the read's reply arrived at `readAfter`: the span that
    // change lies in, from the later of the two bounds of the first of them
    // in the server's order (its requests, its time passed). None where the
    // times contradict each other (not this machine's clock).
    std::optional<Span> SpanOf(const std::vector<Change>& changes, std::uint16_t from, Clock::time_point fromSent,
                               Clock::time_point readAfter) const;

private:
    struct Request {
        std::uint16_t sequence;
        Clock::time_point sent;
    };
    static constexpr std::size_t kKept = 256;
    Clock::duration m_lag;
    std::deque<Request> m_sent;
};
