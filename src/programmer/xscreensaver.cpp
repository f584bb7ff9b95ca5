/*
 * Walks the direct children of the default root window, picks out those bearing a version property
 * of type STRING, and sends each a client message.
 */
#include "programmer/xscreensaver.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

void TellXScreenSaverToStayOff(Display* display)
{
    const Atom version = XInternAtom(display, "_SCREENSAVER_VERSION", False);
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) {
        return;
    }
    for (unsigned i = 0; i < count; ++i) {
        // The read below asks for zero bytes, since the type alone decides: it comes back None
        // where the window lacks the property.
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* value = nullptr;
        // Its daemon's window carries the version it runs.
        const bool daemon = XGetWindowProperty(display, children[i], version, 0, 0, False, XA_STRING, &type, &format,
                                               &items, &after, &value) == Success &&
                            type == XA_STRING;
        // Xlib may allocate a buffer even for a zero-length read, so it is freed before the loop
        // can skip this window.
        if (value != nullptr) {
            XFree(value);
        }
        if (!daemon) {
            continue;
        }
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.display = display;
        event.xclient.window = children[i];
        event.xclient.message_type = XInternAtom(display, "SCREENSAVER", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(XInternAtom(display, "DEACTIVATE", False));
        // With an empty event mask the server delivers to the client that created the window.
        XSendEvent(display, children[i], False, 0, &event);
    }
    if (children != nullptr) {
        XFree(children);
    }
    // XSendEvent only queues its request; without this it could sit in Xlib's output buffer.
    XFlush(display);
}
