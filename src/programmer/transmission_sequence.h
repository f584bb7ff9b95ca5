#pragma once
// The transmitter's sequence, without a toolkit and without a clock of its
// own: what the worker does in each of its passes (a section: texts, the
// gauge, perhaps a flip; then a plain fixed sleep), and how a transmission
// ends: Done, Stopped, or Failed with a reason.
//
// ScreenProgrammerThread keeps one behind its mutex. The worker asks for
// its next pass, opens its section, reports when each flip showed on the
// screen (or that it did not), and reports the end of each pass. The GUI
// thread starts and stops transmissions from the dialog's button and
// reports what it notices on its own (the window hidden).

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

class TransmissionSequence {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr int kCountdownPasses = 3;
    static constexpr std::uint32_t kCountdownPassMs = 1000;
    static constexpr std::uint32_t kIdlePollMs = 25;
    // How far a segment between two flips may be from its nominal length
    // on the screen: a controller deciding 75 ms into a segment still has a
    // margin of 5 ms.
    static constexpr auto kSegmentTolerance = std::chrono::milliseconds(20);

    // How the latest transmission stands.
    enum class State { Ready, Countdown, Sending, Done, Stopped, Failed };

    // Why a transmission failed.
    enum class Failure {
        None,
        Hidden,     // the window was unmapped, hidden or minimised
        NotDrawn,   // a flip could not be drawn
        NotShown,   // a flip did not show on the screen before its segment ended
        OffScreen,  // the panel's middle is outside the screen
        Unseen,     // the screen never showed the panel's rest picture before the first flip
        ScreenOff,  // the monitor was off or the X server's saver on
        Timing,     // a segment on the screen too far from its length
    };

    // One pass of the worker: its section, then a sleep.
    struct Pass {
        enum class Kind {
            Idle,         // no transmission: nothing to do, poll again
            Countdown,    // one second of the countdown
            Phase,        // one of the ten phases of a byte
            ClosingFlip,  // back to rest after a byte, with no wait after it
            Finish,       // every byte is sent (an empty image: at once)
        };
        Kind kind = Kind::Idle;
        unsigned transmission = 0;  // the Start it belongs to
        int phase = 0;              // -3 to -1 in the countdown, else 0 to 9
        int index = 0;              // the byte being sent
        std::uint32_t sleepMs = kIdlePollMs;
    };

    // What the worker does in a pass's section.
    struct Section {
        bool carryOut = false;     // false: the pass belongs to a transmission that has ended
        int countdown = 0;         // above 0: show "Starting in...%d" with it
        bool programming = false;  // show "Programming..."
        int gauge = -1;            // 0 or more: set the gauge to it
        bool checkScreen = false;  // the first phase of a byte: is the screen on?
        bool flip = false;         // flip the panel, then report when it showed
        // The flip must show on the screen within this long of reaching the
        // display server: before the segment it begins ends.
        std::uint32_t showWithinMs = 0;
        // The last closing flip: the transmission is Done only once it has
        // shown, so the worker waits for it within this pass.
        bool awaitShown = false;
        bool done = false;  // the image is sent: show Done
    };

    // When a flip showed on the screen: at some time between these two.
    struct Shown {
        Clock::time_point earliest;
        Clock::time_point latest;
    };

    // A segment of the line code: the byte and its phase (0 to 9); for a
    // timing failure also how far off it was on the screen, at least and at
    // most as the looks could tell (late above 0).
    struct SegmentRef {
        int index = -1;
        int phase = -1;
        double errorLowMs = 0;
        double errorHighMs = 0;
    };

    TransmissionSequence() = default;

    // GUI thread, from the Start/Stop button.
    // A new transmission of `image`: the full countdown, byte 0, progress 0,
    // also while a pass of an earlier transmission is still under way.
    void Start(const std::vector<std::uint8_t>& image);
    // Ends the transmission the worker goes on with. Returns true when the
    // panel goes back to rest now; false when the last bit of the last byte
    // is already on the screen: the transmission is then complete but for
    // its closing flip, which still comes, and it ends as Done. Without a
    // running transmission nothing changes (false).
    bool Stop();

    // Worker: the next pass, from the state now. A Stop is noticed here.
    Pass NextPass() const;
    // Worker: the pass has ended (its section carried out or dropped, its
    // sleep over). Moves on to the next phase or byte, unless a Start came
    // since the pass began.
    void PassEnded(const Pass& pass);

    // Worker: opens the section of `pass`, counting its progress. A flip
    // while the one before it has not shown yet fails the transmission
    // instead: that one never showed within its segment.
    Section BeginSection(const Pass& pass);
    // Worker: the flip of `pass` showed on the screen. Judges the segment
    // it ends from the two flips' times, with their uncertainty: a segment
    // that may be more than 20 ms off fails the transmission. Returns the
    // state after it (Done after the last byte's closing flip).
    State FlipShown(const Pass& pass, Shown shown);
    // Worker: the flip of `pass` did not show before its segment ended.
    // Returns true when that ended a transmission under way.
    bool FlipNotShown(const Pass& pass);
    // The screen could not show the transmission (the window hidden, a flip
    // not drawn, the screen off). Returns true when that ended a
    // transmission under way (it is then Failed).
    bool Fail(Failure reason);

    // The worker is going on with passes of a transmission: the button
    // says "Stop".
    bool IsRunning() const { return m_running; }
    // From Start until Done, Stopped or Failed, including the closing flip
    // after a Stop during the last bit.
    bool IsActive() const { return m_running || m_completing; }
    // The pass belongs to the transmission under way.
    bool IsActiveFor(const Pass& pass) const { return IsActive() && pass.transmission == m_transmission; }
    unsigned Transmission() const { return m_transmission; }
    State GetState() const { return m_state; }
    int Progress() const { return m_progress; }
    Failure GetFailure() const { return m_failure; }
    // The segment a Timing or NotShown failure was found in.
    SegmentRef FailedSegment() const { return m_failedSegment; }
    // The failure in a few words for the user; empty unless Failed.
    std::string FailureText() const;

private:
    // Fails with `reason` in the segment that `pass`'s flip ends.
    bool FailIn(const Pass& pass, Failure reason);

    std::vector<std::uint8_t> m_image;
    // Counts the Starts. A pass of an earlier transmission that ends after
    // a Start changes nothing of the new one.
    unsigned m_transmission = 0;
    State m_state = State::Ready;
    bool m_running = false;
    // The last bit of the last byte is on the screen: only the closing flip
    // is left, and it comes also after a Stop.
    bool m_completing = false;
    int m_phase = 0;
    int m_index = 0;
    int m_progress = 0;
    // A flip has been drawn and has not shown on the screen yet.
    bool m_awaitingShown = false;
    Pass m_awaited;
    // When the latest flip of this transmission showed on the screen.
    bool m_flipShown = false;
    Shown m_lastFlip;
    Failure m_failure = Failure::None;
    SegmentRef m_failedSegment;
};
