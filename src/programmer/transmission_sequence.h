#pragma once
// The transmitter's sequence, without a toolkit and without a clock of its
// own: what the worker does in each of its passes (a GUI section, then a
// plain fixed sleep), what the GUI thread shows in that section, and how a
// transmission ends: Done, Stopped, or Failed with a reason.
//
// ScreenProgrammerThread keeps one behind its mutex. The worker asks for
// its next pass and reports the end of each one; the GUI thread opens each
// section, reports every flip with the time it reached the X server, and
// reports what it notices on its own (the window hidden). Start and Stop
// come from the dialog's button, also on the GUI thread.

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
        Hidden,    // the window was unmapped, hidden or minimised
        NotDrawn,  // a flip could not be drawn on an X11 display
        Timing,    // a segment on the screen too far from its length
    };

    // One pass of the worker: the GUI section it hands over, then a sleep.
    struct Pass {
        enum class Kind {
            Idle,         // no transmission: nothing to hand over, poll again
            Countdown,    // one second of the countdown
            Phase,        // one of the ten phases of a byte
            ClosingFlip,  // back to rest after a byte, with no wait after it
            Finish,       // an empty image: nothing to send
        };
        Kind kind = Kind::Idle;
        unsigned transmission = 0;  // the Start it belongs to
        int phase = 0;              // -3 to -1 in the countdown, else 0 to 9
        int index = 0;              // the byte being sent
        std::uint32_t sleepMs = kIdlePollMs;
    };

    // What the GUI thread does in a pass's section.
    struct Section {
        bool carryOut = false;     // false: the pass belongs to a transmission that has ended
        int countdown = 0;         // above 0: show "Starting in...%d" with it
        bool programming = false;  // show "Programming..."
        int gauge = -1;            // 0 or more: set the gauge to it
        bool flip = false;         // flip the panel, then report it with FlipShown
        bool done = false;         // the image is sent: show Done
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

    // GUI thread: opens the section of `pass`, counting its progress.
    Section BeginSection(const Pass& pass);
    // GUI thread: the flip of `pass` has reached the X server at `shownAt`.
    // Judges the segment it ends; returns the state after it (Failed when
    // the segment was too long or too short, Done after the last byte).
    State FlipShown(const Pass& pass, Clock::time_point shownAt);
    // GUI thread: the screen could not show the transmission. Returns true
    // when that ended a transmission under way (it is then Failed).
    bool Fail(Failure reason);

    // The worker is going on with passes of a transmission: the button
    // says "Stop".
    bool IsRunning() const { return m_running; }
    // From Start until Done, Stopped or Failed, including the closing flip
    // after a Stop during the last bit.
    bool IsActive() const { return m_running || m_completing; }
    State GetState() const { return m_state; }
    int Progress() const { return m_progress; }
    Failure GetFailure() const { return m_failure; }
    // The failure in a few words for the user; empty unless Failed.
    std::string FailureText() const;

private:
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
    // When the latest flip of this transmission reached the X server.
    bool m_flipShown = false;
    Clock::time_point m_lastFlip;
    Failure m_failure = Failure::None;
    Clock::duration m_segmentError{};  // Timing: how far off (late above 0)
    int m_failedByte = 0;              // Timing: the byte of the segment, from 0
};
