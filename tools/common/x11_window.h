#pragma once
// A program's window on the X server, seen from outside the program as the
// receiver, the tests and the start-up benchmark see it: found by its title
// and/or the process that owns it once it is on screen, and asked to close
// as a window manager's close box asks. Plain Xlib, no toolkit.

#include <sys/types.h>

#include <functional>
#include <string>

// Xlib's own types, named here without including Xlib, whose macros (None,
// Bool, Status) clash with C++ names in the toolkit's and the tests' code.
struct _XDisplay;
using XDisplay = _XDisplay;
using XWindow = unsigned long;

struct WindowQuery {
    std::string title;  // the window's title; empty: any title
    pid_t pid = 0;      // the process that owns it (_NET_WM_PID); 0: any process
};

// A viewable window that matches, topmost first, searched through the whole
// tree below the root (a window manager may have put it into a frame of its
// own); 0 when there is none.
XWindow FindXWindow(XDisplay* display, const WindowQuery& query);

// Looks every pollMs until a matching window is viewable and `accept` (when
// given) takes it; 0 when timeoutMs passes first.
XWindow WaitForXWindow(XDisplay* display, const WindowQuery& query, double timeoutMs, double pollMs = 20,
                       const std::function<bool(XWindow)>& accept = {});

// _NET_WM_NAME (UTF-8), else WM_NAME.
std::string XWindowTitle(XDisplay* display, XWindow window);

// Asks the window to close, as the close box does: WM_DELETE_WINDOW.
void SendCloseBox(XDisplay* display, XWindow window);

// While it lives, an X error (a window that went away between two
// requests) is noted instead of ending the program, Xlib's default. Traps
// may nest.
class XErrorTrap {
public:
    XErrorTrap();
    ~XErrorTrap();
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    // An error arrived since the trap was set.
    bool Caught() const;

private:
    void (*m_previous)();  // Xlib's error handler before this trap
    unsigned long m_errorsBefore;
};
