#pragma once
// What the screen programmer asks of the toolkit's display beyond the
// toolkit itself: whether it is X11 at all, the name of the display and the
// panel's own X window for the worker's connection, and what happens to the
// dialog's window behind the program's back. GUI thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class wxWindow;

// The toolkit runs on an X11 display (XWayland included). Elsewhere
// nothing can draw the flips outside the toolkit, nor tell when they
// reached the screen.
bool IsX11Display();

// The name of the toolkit's X display, for another connection to it.
std::string DisplayName();

// Gives the window an X window of its own once the toolkit creates its
// windows (or at once, if it has), instead of drawing into its parent's.
void UseNativeWindow(wxWindow* window);
// The window's own X window; 0 when it has none (yet).
std::uint32_t NativeWindowOf(wxWindow* window);

// Tells what happens to a top-level window, whoever does it: it was mapped
// (shown on the screen), unmapped (by the window manager or any other
// client), minimised or withdrawn, or another window took the input focus
// from it. Stops when destroyed, which must happen before the window is.
class WindowWatch {
public:
    struct Calls {
        std::function<void()> shown;
        std::function<void()> hidden;
        std::function<void()> focusLost;
    };
    WindowWatch(wxWindow* topLevel, Calls calls);
    ~WindowWatch();

    WindowWatch(const WindowWatch&) = delete;
    WindowWatch& operator=(const WindowWatch&) = delete;

    // The toolkit's signal handlers.
    void Shown() { m_calls.shown(); }
    void Hidden() { m_calls.hidden(); }
    void FocusLost() { m_calls.focusLost(); }

private:
    void* m_widget;  // the window's GtkWidget
    std::vector<unsigned long> m_handlers;
    Calls m_calls;
};
