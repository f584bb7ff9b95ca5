#pragma once
// The transmitter's sequence, without a toolkit and without a clock of its
// own: what the worker does in each of its passes (a section: texts, the
// gauge, perhaps a flip) and when each pass is due, how each flip is
// checked on the screen and judged, and how a transmission ends: Done,
// Stopped, or Failed with a reason.
//
// ScreenProgrammerThread keeps one behind its mutex. The worker asks for
// its next pass and waits until it is due, opens its section, reports
// each drawing and each look at the screen, and the end of each pass; the
// sequence decides what they mean. The GUI thread starts and stops
// transmissions from the dialog's button and reports what it notices on
// its own (the window hidden).
//
// The timeline: every flip is due at the first flip's time plus the
// nominal lengths of the segments before it, so a late flip makes the
// segment after it shorter and never delays the rest. Where the screen
// shows changes only at frame boundaries (found during the countdown, from
// the rest picture drawn again at random times: FrameClock), each flip is
// due mid-way between two boundaries instead, each segment a whole number
// of frames as near its nominal length as the frames allow.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "programmer/frame_clock.h"
#include "programmer/line_code.h"
#include "programmer/screen_look.h"

class TransmissionSequence {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr int kCountdownPasses = 3;
    static constexpr std::uint32_t kCountdownPassMs = kCountdownMs / kCountdownPasses;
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
        NoDisplay,  // the display server could not be reached
        Covered,    // checked at the server only: another window was over the panel
        FocusLost,  // checked at the server only: another window took the focus
    };

    // What the worker can read of the screen, as it finds the display.
    enum class ScreenAccess {
        Readable,    // what the screen shows can be read (an X server's root window)
        MaybeBlind,  // it may read black although the screen shows the panel
                     // (a rootless XWayland's root window has no pixels)
        None,        // nothing shows what the screen shows
    };

    // How the flips of a transmission are checked.
    enum class Check {
        Unknown,     // until the screen shows the rest picture in the countdown
        Screen,      // each flip is read back off the screen
        ServerOnly,  // each flip only at the display server: drawn, and the window viewable
    };

    // One pass of the worker: it waits until the pass is due, then carries
    // out its section.
    struct Pass {
        enum class Kind {
            Idle,         // no transmission: nothing to do, poll again
            Countdown,    // one second of the countdown
            Phase,        // one of the ten phases of a byte
            ClosingFlip,  // back to rest after a byte, with no wait after it
            Finish,       // every byte is sent (an empty image: at once)
        };
        Kind kind = Kind::Idle;
        unsigned transmission = 0;            // the Start it belongs to
        int phase = 0;                        // -3 to -1 in the countdown, else 0 to 9
        int index = 0;                        // the byte being sent
        std::uint32_t sleepMs = kIdlePollMs;  // its nominal length
        // When its section is due; the epoch when at once (the first pass
        // of the countdown, or when idle: after the idle poll).
        Clock::time_point due;
        // Placed by the screen's frames: the frame its flip is to show with.
        bool onFrame = false;
        std::int64_t frame = 0;
    };

    // What the worker does in a pass's section.
    struct Section {
        bool carryOut = false;     // false: the pass belongs to a transmission that has ended
        int countdown = 0;         // above 0: show "Starting in...%d" with it
        bool programming = false;  // show "Programming..."
        int gauge = -1;            // 0 or more: set the gauge to it
        bool checkScreen = false;  // the first phase of a byte: is the screen on?
        bool flip = false;         // flip the panel, then report the drawing
        // The flip must show on the screen within this long of reaching the
        // display server: before the segment it begins ends.
        std::uint32_t showWithinMs = 0;
        // The last closing flip: the transmission is Done only once it has
        // shown, so the worker waits for it within this pass.
        bool awaitShown = false;
        bool done = false;  // the image is sent: show Done
        // From this flip on the screen cannot be read: the flips are checked
        // at the display server only, and the dialog says so.
        bool serverOnly = false;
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

    // One flip of the latest transmission as the worker drew it and the
    // screen showed it: the worker's own record, flip by flip.
    struct FlipRecord {
        int index = 0;          // the byte
        int phase = 0;          // the phase it begins (1 to 9), or 9 for the closing flip
        bool closing = false;   // the flip back to rest after the byte
        bool inverted = false;  // the picture it put up
        Clock::time_point sent;
        Clock::time_point reached;
        bool shown = false;  // seen on the screen (or, checked at the server only, carried out)
        Shown when;          // when it showed, where shown
    };

    TransmissionSequence() = default;

    // The display as the worker found it; holds for the transmissions that
    // follow. Readable until told otherwise.
    void SetScreenAccess(ScreenAccess access);
    ScreenAccess GetScreenAccess() const { return m_access; }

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
    // Worker: the pass has ended (its section carried out or dropped).
    // Moves on to the next phase or byte, unless a Start came since the
    // pass began.
    void PassEnded(const Pass& pass);

    // Worker: opens the section of `pass` at `now`, counting its progress.
    // A flip while the one before it has not shown yet fails the
    // transmission instead: that one never showed within its segment.
    Section BeginSection(const Pass& pass, Clock::time_point now = {});

    // Worker: the flip of `pass`'s section was drawn, putting up the
    // inverted picture or the rest picture. Checked at the server only, it
    // shows when the server carried it out, in a viewable window; checked on
    // the screen, the worker looks for it from now on. Returns whether the
    // transmission goes on with this pass.
    bool FlipDrawn(const Pass& pass, bool inverted, const ScreenDrawing& drawing);
    // Worker: a look at the screen. While a flip awaits it, it tells when
    // that flip showed, or that it did not before its segment ended; in the
    // countdown, whether the screen shows the panel at all.
    void Looked(const ScreenLook& look);
    // Worker: whether the monitor is on and no saver covers the screen.
    void ScreenOn(bool on);
    // Worker: the panel's place and the windows stacked above the dialog's,
    // as the display server has them. Where the flips are checked at the
    // server only, a window over the panel fails the transmission: nothing
    // else would tell.
    void WindowsAbove(const ScreenBox& panel, const std::vector<ScreenBox>& above);
    // GUI thread: another window took the input focus from the dialog.
    // Where the flips are checked at the server only, that fails the
    // transmission too: it may be a window the server does not know of
    // (a Wayland desktop's own) that now covers the panel. Returns true
    // when that ended the transmission.
    bool FocusLost();

    // Worker, during the countdown: when to draw the rest picture again,
    // changing nothing on the screen, to learn when the screen shows what
    // is drawn; the epoch when no such probe is due any more.
    Clock::time_point NextProbe() const;
    // The probe was drawn; the worker watches for when it shows.
    void Probed(const ScreenDrawing& drawing);
    // A probe drawn and not shown yet.
    bool AwaitsProbe() const { return m_probeAwaited; }
    // The probe showed on the screen, at some time within `shown`; a
    // showing that ended before the probe was drawn is an earlier
    // drawing's, and is passed over. A probe not shown within
    // kProbeShowsWithin is given up, and the next one drawn.
    void ProbeShown(Shown shown);
    static constexpr std::chrono::milliseconds kProbeShowsWithin{250};
    // The flips of the latest transmission are placed by the screen's
    // frames, and their period.
    bool FlipsOnFrames() const { return m_framed; }
    double FramePeriodMs() const { return m_frames.PeriodMs(); }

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

    // How the flips of the latest transmission are checked.
    Check GetCheck() const { return m_check; }
    // The worker should look at the screen: a flip awaits it, or the
    // countdown has not seen the panel's rest picture yet.
    bool WantsLooks() const { return AwaitsFlip() || (m_state == State::Countdown && m_check == Check::Unknown); }
    // A flip has been drawn and has not shown on the screen yet.
    bool AwaitsFlip() const { return m_awaitingShown && m_awaited.drawn; }
    // When its segment ends: a look that does not see it by then fails it.
    Clock::time_point FlipDeadline() const { return m_awaited.deadline; }
    // Where the flips are placed by the frames, the soonest the awaited
    // flip can show: its frame's boundary. The epoch otherwise.
    Clock::time_point FlipShowsFrom() const;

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
    // Every flip of the latest transmission, in order.
    const std::vector<FlipRecord>& Flips() const { return m_flips; }

private:
    // The flip of the latest section, until it showed on the screen.
    struct Awaited {
        Pass pass;
        std::chrono::milliseconds showWithin{0};
        bool drawn = false;  // the worker has drawn it; the rest is known from then on
        PanelPicture picture = PanelPicture::Neither;
        Clock::time_point sent;       // left for the display server
        Clock::time_point deadline;   // its segment ends
        Clock::time_point notBefore;  // a look that did not see it began then
    };

    // Fails with `reason` in the segment that `pass`'s flip ends.
    bool FailIn(const Pass& pass, Failure reason);
    // Whether the pass's section flips the panel.
    static bool Flips(const Pass& pass);
    // The nominal timeline's time for the next flip.
    Clock::time_point NominalFlipDue() const;
    // The frame the next flip is to show with, placed by the frames.
    std::int64_t TargetFrame() const;
    // Frames found during the countdown, or lost later: how the flips are
    // placed from the next one on.
    void PlaceByFrames(bool framed);
    // The record of `pass`'s flip, the latest one drawn.
    FlipRecord* RecordOf(const Pass& pass);

    std::vector<std::uint8_t> m_image;
    ScreenAccess m_access = ScreenAccess::Readable;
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

    // The timeline: when the countdown began, and when the first flip was
    // sent; the nominal time from the first flip to the pass under way.
    bool m_countdownBegan = false;
    Clock::time_point m_countdownStart;
    bool m_anchored = false;
    Clock::time_point m_firstFlip;
    std::uint64_t m_sinceFirstFlipMs = 0;
    // Since the latest flip was sent, at that time.
    std::uint64_t m_sinceLastFlipMs = 0;
    Clock::time_point m_lastFlipSent;

    // The screen's frames, and the flips placed by them: the frame of the
    // latest flip, and how far the frames so far are from nominal.
    FrameClock m_frames;
    bool m_framed = false;
    std::int64_t m_lastFlipFrame = 0;
    double m_frameErrorMs = 0;
    // The probes of the countdown: when the next is due, at random
    // intervals, and the one drawn and not shown yet.
    Clock::time_point m_nextProbe;
    std::uint32_t m_probeRandom = 1;
    Clock::duration m_probeGap{};
    bool m_probeAwaited = false;
    ScreenDrawing m_probe;

    Check m_check = Check::Unknown;
    // Some look of the countdown could read the screen at all.
    bool m_screenReadable = false;
    // The flip of the latest section has not shown on the screen yet.
    bool m_awaitingShown = false;
    Awaited m_awaited;
    // When the latest flip of this transmission showed on the screen.
    bool m_flipShown = false;
    Shown m_lastFlip;
    std::vector<FlipRecord> m_flips;
    Failure m_failure = Failure::None;
    SegmentRef m_failedSegment;
};
