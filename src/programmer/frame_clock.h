#pragma once
// The screen's frames, as the transmitter learns them from when its
// drawings show. A screen that shows a change only at its next frame
// boundary shows a drawing that reaches the display server just before a
// boundary at once, and one just after it a whole frame later: a flip near
// a boundary makes the segment before it a frame longer or shorter at the
// whim of a little lateness. Knowing where the boundaries fall, the
// transmitter puts each flip mid-way between two of them, with half a
// frame to spare either way.
//
// The frames are found from drawings that change nothing on the screen
// (the rest picture drawn again during the countdown) at random times, and
// when each showed: on a screen with frames, the drawings between two
// boundaries all show at the same time, and the times they show at lie a
// whole number of periods apart; on a screen without, each shows on its own
// soon after it was drawn. Flips keep the estimate up to date while a
// transmission runs. No toolkit and no clock of its own here.

#include <chrono>
#include <cstdint>
#include <vector>

class FrameClock {
public:
    using Clock = std::chrono::steady_clock;

    // Frame periods it looks for: 20 to 150 frames a second. Above that a
    // frame is too short to move a segment out of its margin.
    static constexpr double kShortestPeriodMs = 1000.0 / 150;
    static constexpr double kLongestPeriodMs = 1000.0 / 20;

    // A drawing that left for the display server at `sent` and had been
    // carried out by `reached`, and showed on the screen at some time
    // between `shownEarliest` and `shownLatest`. A probe changes nothing
    // on the screen; a flip does.
    struct Observation {
        Clock::time_point sent;
        Clock::time_point reached;
        Clock::time_point shownEarliest;
        Clock::time_point shownLatest;
        bool probe = true;
    };

    // Forgets everything: a new transmission probes anew.
    void Reset();
    void Observe(const Observation& observation);
    // Finds the frames from what was observed; false when the screen shows
    // no frames, or not clearly enough to place flips by them.
    bool Fit();

    // The frames were found, and flips are placed by them.
    bool Found() const { return m_found; }
    double PeriodMs() const { return m_periodMs; }
    // The frame a drawing that reaches the display server at `t` shows
    // with: counted from an arbitrary frame, each frame's boundary the
    // latest time a drawing may reach the server and still show with it.
    std::int64_t FrameOf(Clock::time_point t) const;
    // The middle of frame `frame`: half a frame before its boundary.
    Clock::time_point MiddleOf(std::int64_t frame) const;
    // The boundary of frame `frame`: a drawing shows with it at the soonest
    // then.
    Clock::time_point BoundaryOf(std::int64_t frame) const;

    // How many whole frames a segment of `nominalMs` lasts on the screen,
    // given how far the frames so far are from nominal (`errorMs`, late
    // above 0): the count nearest its length that keeps the total nearest
    // the nominal timeline, never more than kSegmentMarginMs off.
    std::int64_t FramesFor(double nominalMs, double errorMs) const;
    // How far from its nominal length a segment shown for `frames` frames
    // of a screen with this period may be and still count as on time.
    static constexpr double kSegmentMarginMs = 18;

private:
    // Refits the frames found to every observation, probes and flips, each
    // counted in the frame it lies nearest: the period and the frames'
    // place as the display's clock runs. False when too few lie on them.
    bool Track();
    // Frame 0's boundary, on this machine's clock.
    Clock::time_point Boundary0() const;

    std::vector<Observation> m_probes;
    std::vector<Observation> m_flips;  // the latest flips only
    bool m_found = false;
    double m_periodMs = 0;
    // The times drawings show at: frame 0's, on this machine's clock.
    Clock::time_point m_shown0;
    // Each frame's boundary lies this long before the time drawings with it
    // are seen to show.
    double m_shownAfterBoundaryMs = 0;
};
