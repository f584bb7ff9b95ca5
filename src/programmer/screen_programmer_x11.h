#pragma once
// What the screen programmer asks of the display server beyond the toolkit:
// whether it is X11 at all, whether a flip really reached a visible window,
// and when the dialog's window is hidden behind the program's back.
// GUI thread only.

#include <chrono>
#include <functional>

class wxWindow;
class ScreenProgrammer;

// The toolkit runs on an X11 display (XWayland included). Elsewhere a
// drawing outside a paint event may never reach the screen, and nothing
// tells when it did.
bool IsX11Display();

// What became of a flip.
enum class FlipOnScreen {
    Shown,     // carried out by the X server on a viewable window
    NotDrawn,  // no X11 display, no drawing context, or an X error
    Hidden,    // the panel's window is not viewable
};

// Draws the panel's current picture at once and waits until the X server
// has carried it out; `shownAt` is the steady clock read right after that,
// when the flip is in the frame buffer.
FlipOnScreen DrawFlip(ScreenProgrammer& screen, std::chrono::steady_clock::time_point& shownAt);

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
