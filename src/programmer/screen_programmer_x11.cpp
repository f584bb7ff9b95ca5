// The display flush of the screen programmer, apart from the rest because
// the X11 headers define macros (None, Status, Bool...) that clash with
// ordinary names.
#include "programmer/screen_programmer.h"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>

void FlushDisplay()
{
    // GDK's own X connection, the one the client DC drew through. XSync
    // returns when the server has carried out every request: the flip is in
    // the frame buffer, not in a client-side buffer.
    GdkDisplay* display = gdk_display_get_default();
    if (display != nullptr && GDK_IS_X11_DISPLAY(display)) {
        XSync(gdk_x11_display_get_xdisplay(display), False);
    } else if (display != nullptr) {
        gdk_display_flush(display);  // other window systems: at least send it
    }
}
