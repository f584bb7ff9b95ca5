#pragma once
// The screen as a Wayland desktop shows it, through its screen-cast
// service: where the X server is XWayland its root window has no pixels,
// and only the compositor's screen cast, a PipeWire stream of the monitor,
// shows what the user sees.
//
// Two services are asked, in this order:
//  - GNOME's own, org.gnome.Mutter.ScreenCast on the session bus (what its
//    remote desktop uses): a stream of the monitor that shows the panel,
//    found through org.gnome.Mutter.DisplayConfig, without the cursor;
//  - the desktop portal's org.freedesktop.portal.ScreenCast, which asks
//    the user once which monitor to share and hands back a token that
//    restores the choice without asking the next time (the caller keeps
//    it and passes it in again).
//
// Every frame is judged at the panel's two points as the X11 read-back
// judges the root window's pixels (ClassifyPanel), on the PipeWire thread
// the stream runs on, and handed to one waiting thread in order, each with
// the time the compositor showed it, on this machine's steady clock.
//
// Frames come only when the compositor paints the monitor: a screen on
// which nothing changes sends none. WaitForFrame tells the two apart: it
// returns the next frame, or, when none comes, says that nothing new was
// shown up to the time asked about once any frame shown by then would have
// arrived (CastDelivery).
//
// No toolkit here: GIO for D-Bus on a connection and main context of its
// own, and PipeWire's thread loop.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "programmer/cast_frames.h"
#include "programmer/screen_pixels.h"

class ScreenCast {
public:
    using Clock = std::chrono::steady_clock;

    enum class Service {
        Any,     // GNOME's where it answers, else the portal
        Mutter,  // GNOME's only
        Portal,  // the portal only
    };

    struct Options {
        // The panel's middle in the desktop's global layout (XWayland's
        // root window coordinates), and how far either side of it the two
        // points lie.
        int x = 0;
        int y = 0;
        int lookOffset = 3;
        Service service = Service::Any;
        // The portal's token from an earlier cast: the same monitor again,
        // without asking. Empty: ask.
        std::string restoreToken;
        // The session bus's address; empty: the session's.
        std::string busAddress;
        // PipeWire's socket for GNOME's stream; empty: the session's
        // (pipewire-0 in XDG_RUNTIME_DIR). The portal hands its own.
        std::string pipewireSocket;
        // How long the services and the first frame may take. The portal
        // waits for the user's answer within it too.
        std::chrono::milliseconds timeout{10000};
        // Asked now and then while waiting: true gives up (the worker is
        // asked to end).
        std::function<bool()> cancelled;
    };

    // Which service gave the stream.
    enum class Source { None, Mutter, Portal };

    // Sets the cast up and waits until the stream runs and its first frame
    // has come, or until it fails or the time is up: Running() and
    // Problem() say which.
    explicit ScreenCast(Options options);
    // Ends the stream and the service's session.
    ~ScreenCast();
    ScreenCast(const ScreenCast&) = delete;
    ScreenCast& operator=(const ScreenCast&) = delete;

    // The stream runs and the session holds: frames may come.
    bool Running();
    // Why there is no stream, or why it ended, for the user: empty while
    // it runs.
    std::string Problem() const;
    Source GetSource() const { return m_source; }
    // The portal's token for the next cast (empty for GNOME's own).
    const std::string& RestoreToken() const { return m_restoreToken; }
    // The monitor streamed, in the layout, and the size of its frames.
    CastArea Area() const { return m_area; }
    int FrameWidth() const;
    int FrameHeight() const;

    struct Frame {
        std::uint64_t number = 0;  // from 1, one more with every frame
        // When the compositor showed it: its own timestamp (the buffer's
        // presentation time, on the monotonic clock) where it gave one,
        // else the arrival.
        Clock::time_point shown;
        bool compositorTime = false;
        Clock::time_point arrived;
        bool ok = false;  // the frame holds the panel's two points
        PanelPicture picture = PanelPicture::Neither;
    };

    // What came after frame `after` (0: the first frame).
    struct Wait {
        std::optional<Frame> frame;  // the next frame, when one came
        // Without a frame: nothing new was shown up to this time, on the
        // steady clock. At least `shownBy` unless the stream ended.
        Clock::time_point quietUntil;
    };
    // Waits for the frame after `after`, until one comes or until nothing
    // shown up to `shownBy` can still come; gives up at once when the
    // stream ends. From one thread at a time.
    Wait WaitForFrame(std::uint64_t after, Clock::time_point shownBy);
    // Judges the frames from now on at the panel's middle there (the dialog
    // moved since the cast was set up). False when the monitor streamed
    // does not show it.
    bool WatchAt(int x, int y);

    // The last frame so far, without waiting (number 0: none yet).
    Frame Latest() const;

    // How long frames have taken to arrive.
    Clock::duration LagBound() const;
    // The least time between two frames the stream sends, as agreed with
    // the compositor (0 where none was): a compositor that paints again
    // sooner after the last frame sent sends no frame of that paint.
    Clock::duration FewestBetweenFrames() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    Source m_source = Source::None;
    std::string m_restoreToken;
    CastArea m_area;
};
