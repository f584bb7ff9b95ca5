#pragma once
// The transmitter worker's own connection to the X server, used by the
// worker thread alone. It draws the panel's two pictures, made once per
// transfer as pixmaps, into the panel's native window, waits until the
// server has carried each one out, and reads back what the screen shows at
// the middle of the panel: the root window's pixels, which is what a
// screenshot sees, a compositor's output and any covering window included.
//
// XCB with checked requests: an X error comes back here as a result and
// never reaches the toolkit's error handler, which would run on this thread.
// No toolkit here.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "programmer/screen_look.h"

class WorkerDisplay {
public:
    using Clock = std::chrono::steady_clock;

    // The two points read back lie this many pixels either side of the line
    // between the halves, clear of the right half's one-pixel outline on it.
    static constexpr int kLookOffset = 3;

    // Connects to `displayName` (empty: $DISPLAY).
    explicit WorkerDisplay(const std::string& displayName);
    ~WorkerDisplay();
    WorkerDisplay(const WorkerDisplay&) = delete;
    WorkerDisplay& operator=(const WorkerDisplay&) = delete;

    bool Connected() const;

    // Where the panel's window lies on the screen.
    enum class Placement {
        OnScreen,   // the panel's middle is on the screen
        OffScreen,  // it is outside the screen: nothing of it can be seen
        Failed,     // the window cannot be drawn into (gone, or an X error)
    };
    // Makes both pictures for the panel's window of this size, as the
    // panel paints them, and finds the panel's middle on the screen.
    Placement Prepare(std::uint32_t window, int width, int height);

    // The panel's middle on the screen, as the last Prepare found it.
    int MiddleX() const;
    int MiddleY() const;
    // Where a point of a window lies on the screen; false when the window
    // is gone.
    bool OnScreen(std::uint32_t window, int x, int y, int& screenX, int& screenY);
    // The panel's place on the screen, and every viewable window stacked
    // above the top-level window it is in, as the server has them. False
    // when the server could not tell.
    bool WindowsAbovePanel(ScreenBox& panel, std::vector<ScreenBox>& above);

    using Look = ScreenLook;
    // What the screen shows at the middle of the panel: two points, one
    // either side of the line between the halves.
    Look LookAtScreen();

    using Drawn = ScreenDrawing;
    // Copies a picture into the panel's window and waits until the server
    // has carried it out: one round trip, which with `askViewable` also
    // says whether the window is viewable, and with `lookAfter` also reads
    // the screen back right after the copy, as LookAtScreen does.
    Drawn Draw(bool inverted, bool askViewable, Look* lookAfter = nullptr);

    // Draws the picture up again, changing nothing on the screen, to learn
    // when the screen shows what is drawn: the drawing at the panel's middle
    // that the server tells of next shows it. Only where the server tells
    // of drawings with its time on this machine's clock.
    Drawn Redraw(bool inverted);
    // When the screen showed the latest Redraw, once the server has told:
    // between `earliest` and `latest`. Asks the server nothing.
    bool RedrawShown(Clock::time_point& earliest, Clock::time_point& latest);

    // The server tells the worker when something is drawn on the screen,
    // and at what time (the DAMAGE extension, on the root window), so it
    // need not read the screen back at a steady pace to see a flip show.
    bool WatchesChanges() const;
    // Something was drawn on the screen at the panel's middle since the
    // last look or drawing, as far as the server has told so far. Asks the
    // server nothing.
    bool ScreenChanged();
    // Leaves a mark in this connection's requests, to be carried out at
    // once and answered with nothing: a change the server tells of after
    // it came after the mark left. While a flip or a Redraw waits to show,
    // the marks bound its showing from below, as the time the server tells
    // bounds it only from above (a server held up between drawing and
    // telling tells late). One short request, no round trip.
    void Mark();
    // Has the server tell its own time from `from` on (an alarm on its
    // clock, the SYNC extension's SERVERTIME), at every turn of its loop a
    // millisecond or more after the last, before it carries out anything a
    // client asked: a change it tells of after that came after that time.
    // It needs nothing of this connection's carried out, so it bounds a
    // flip from below where a busy server serves a compositor's paint
    // before the marks. Only where the server's clock is this machine's.
    void TellTimeFrom(Clock::time_point from);
    // Until TellTimeFrom is called again, the server tells its time no more.
    void StopTellingTime();
    // Reads and forgets what the server told so far, without a request:
    // while no transfer runs nothing waits for it, and it would pile up.
    void DropChanges();

    // The monitor is on (DPMS) and the X server's saver is not covering the
    // screen. True where the server cannot tell.
    bool ScreenIsOn();

    // The server is XWayland: its screens are a Wayland compositor's, and
    // a rootless one gives its root window no pixels. It has no extension
    // that says so, but its RandR outputs are named "XWAYLAND...".
    bool IsXWayland();

private:
    struct Connection;
    std::unique_ptr<Connection> m_x;
};
