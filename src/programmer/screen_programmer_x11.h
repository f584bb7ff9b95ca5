#pragma once
// What the screen programmer asks of the toolkit's display beyond the
// toolkit itself: whether it is X11 at all, the name of the display and the
// panel's own X window for the worker's connection, and when the dialog's
// window is hidden behind the program's back. GUI thread only.

#include <cstdint>
#include <functional>
#include <string>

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

// Calls `onHidden` when the top-level window is unmapped (by the window
// manager or by any other client), minimised or withdrawn. Stops when
// destroyed, which must happen before the window is.
class HiddenWatch {
public:
    HiddenWatch(wxWindow* topLevel, std::function<void()> onHidden);
    ~HiddenWatch();

    HiddenWatch(const HiddenWatch&) = delete;
    HiddenWatch& operator=(const HiddenWatch&) = delete;

    // The toolkit's signal handlers, which call onHidden.
    void Notify() { m_onHidden(); }

private:
    void* m_widget;  // the window's GtkWidget
    unsigned long m_unmapHandler;
    unsigned long m_stateHandler;
    std::function<void()> m_onHidden;
};
