#pragma once
// Tells Debian's xscreensaver to stay off, as `xscreensaver-command
// -deactivate` does: a SCREENSAVER client message saying DEACTIVATE, to the
// window of its daemon, which starts its idle time again (and ends a blank
// already on). Nothing where it does not run. Xlib only, no toolkit: the
// transmitter keeps the screen awake with it, and the test bed's flasher
// as well. X errors go to the caller's handler (a window gone meanwhile).

typedef struct _XDisplay Display;

void TellXScreenSaverToStayOff(Display* display);
