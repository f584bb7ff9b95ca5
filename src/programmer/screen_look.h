#pragma once
// What the transmitter's worker reports of the screen: one drawing of the
// panel and when the display server carried it out, and one look at what
// the screen shows at the panel's middle. The worker gets these from the
// display; the sequence judges them. No toolkit and no X headers here.

#include <chrono>
#include <vector>

#include "programmer/screen_pixels.h"

// One drawing of a picture into the panel's window.
struct ScreenDrawing {
    using Clock = std::chrono::steady_clock;

    bool ok = false;            // drawn without an error
    bool viewable = false;      // the window is viewable (where the worker asked)
    Clock::time_point sent;     // the drawing left for the display server
    Clock::time_point reached;  // the server had carried it out
};

// One look at the screen at the middle of the panel: two points, one either
// side of the line between the halves.
struct ScreenLook {
    using Clock = std::chrono::steady_clock;

    bool ok = false;  // the screen could be read there
    PanelPicture picture = PanelPicture::Neither;
    // What the look shows was on the screen at some time between these.
    Clock::time_point before;
    Clock::time_point after;
    // Where the display times what it shows by this machine's clock: what
    // the look shows came on the screen between these, with a change at
    // the panel's middle since the worker's last look or drawing. Not
    // timed where nothing changed there meanwhile.
    bool changeTimed = false;
    Clock::time_point firstChange;
    Clock::time_point lastChange;
};

// A window's place on the screen, in the root window's coordinates.
struct ScreenBox {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Whether any of the windows stacked above the dialog's own covers part of
// the panel: where the screen itself cannot be read, the display server's
// stacking order is all that tells of a window over the panel.
bool CoversPanel(const ScreenBox& panel, const std::vector<ScreenBox>& windowsAbove);
