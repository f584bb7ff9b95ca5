/*
 * Finds a window by walking the X window tree and comparing its properties, polls for one until a
 * deadline, and sends close requests. Windows can vanish between two requests, so searching and
 * closing run under a trap that swaps Xlib's process-wide error handler for one that counts. Traps
 * share that one counter and compare it with the value they saw at their start.
 */
#include "common/x11_window.h"

#include <time.h>

#include <chrono>
#include <type_traits>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// The header declares these types without Xlib; the definitions here use both spellings, so they
// must be the same types.
static_assert(std::is_same_v<XDisplay, Display> && std::is_same_v<XWindow, Window>);

namespace {

// Not reset between traps: each trap keeps its own starting value, so an error inside a nested
// trap counts for the outer one too.
unsigned long g_errors = 0;

int NoteError(Display*, XErrorEvent*)
{
    ++g_errors;
    return 0;
}

// A property's items as Xlib hands them (format 32 items as longs); none
// when the window does not have it.
template <typename Item>
std::vector<Item> Property(Display* display, Window window, const char* name, Atom type, long maxItems)
{
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<Item> items;
    // Xlib counts the length in 32-bit units, so 1024 asks for up to 4096 bytes of text. A
    // property of another type still returns Success, but with a count of 0.
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, maxItems, False, type, &actualType,
                           &format, &count, &after, &data) == Success &&
        data != nullptr) {
        const Item* first = reinterpret_cast<const Item*>(data);
        items.assign(first, first + count);
        XFree(data);
    }
    return items;
}

long WindowPid(Display* display, Window window)
{
    const std::vector<long> pid = Property<long>(display, window, "_NET_WM_PID", XA_CARDINAL, 1);
    return pid.size() == 1 ? pid[0] : 0;
}

bool Matches(Display* display, Window window, const WindowQuery& query)
{
    // An unset condition costs no request. A window without a process property reads as 0 and so
    // fails a query for a given process.
    return (query.pid == 0 || WindowPid(display, window) == query.pid) &&
           (query.title.empty() || XWindowTitle(display, window) == query.title);
}

Window FindBelow(Display* display, Window parent, const WindowQuery& query)
{
    Window root = 0;
    Window parentOut = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, parent, &root, &parentOut, &children, &count)) {
        return 0;
    }
    Window found = 0;
    // XQueryTree lists children bottom to top, so a count of 3 is visited as 2, 1, 0.
    for (unsigned i = count; i-- > 0 && found == 0;) {  // topmost first
        XWindowAttributes attributes{};
        // A window that is not viewable has no viewable descendants, so its whole subtree is
        // skipped.
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable) {
            found = Matches(display, children[i], query) ? children[i] : FindBelow(display, children[i], query);
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

}  // namespace

XWindow FindXWindow(XDisplay* display, const WindowQuery& query)
{
    const XErrorTrap trap;
    const Window found = FindBelow(display, DefaultRootWindow(display), query);
    // An error anywhere in the walk discards even a match; a polling caller simply looks again.
    return trap.Caught() ? 0 : found;
}

XWindow WaitForXWindow(XDisplay* display, const WindowQuery& query, double timeoutMs, double pollMs,
                       const std::function<bool(XWindow)>& accept)
{
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::duration<double, std::milli>(timeoutMs);
    const long pollNs = long(pollMs * 1e6);
    while (true) {
        const Window window = FindXWindow(display, query);
        if (window != 0 && (!accept || accept(window))) {
            return window;
        }
        // Tested after the look, so even a timeout of 0 gets one try.
        if (Clock::now() >= end) {
            return 0;
        }
        // The nanosecond part must stay below one second: 1500 ms becomes 1 s and 500000000 ns.
        timespec pause{pollNs / 1000000000L, pollNs % 1000000000L};
        nanosleep(&pause, nullptr);
    }
}

std::string XWindowTitle(XDisplay* display, XWindow window)
{
    const std::vector<char> utf8 =
        Property<char>(display, window, "_NET_WM_NAME", XInternAtom(display, "UTF8_STRING", False), 1024);
    if (!utf8.empty()) {
        return std::string(utf8.begin(), utf8.end());
    }
    std::string title;
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name != nullptr) {
        title = name;
        XFree(name);
    }
    return title;
}

void SendCloseBox(XDisplay* display, XWindow window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const XErrorTrap trap;
    XSendEvent(display, window, False, NoEventMask, &event);
    // Any error (the window is already gone) arrives while the trap is set.
    XSync(display, False);
}

XErrorTrap::XErrorTrap()
    : m_previous(reinterpret_cast<void (*)()>(XSetErrorHandler(NoteError))), m_errorsBefore(g_errors)
{
}

XErrorTrap::~XErrorTrap()
{
    // Traps must end in the reverse order of their start, or a handler that is no longer wanted is
    // put back.
    XSetErrorHandler(reinterpret_cast<XErrorHandler>(m_previous));
}

bool XErrorTrap::Caught() const
{
    // Sees only errors Xlib has already read; after a request without a reply, call XSync first.
    return g_errors != m_errorsBefore;
}
