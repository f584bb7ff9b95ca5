// The screen programmer's dealings with the display server, apart from the
// rest because the X11 headers define macros (None, Status, Bool...) that
// clash with ordinary names.
#include "programmer/screen_programmer_x11.h"

#include <wx/window.h>

#include "programmer/screen_programmer.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace {

// The panel's drawing ends up in the nearest native X window above it (GTK
// draws child windows into their native ancestor): that one must be viewable.
// Asking the server costs a round trip, and the reply comes only after the
// server has carried out every request sent before it, the drawing included:
// the same wait as an XSync, so the answer also says the flip is on the
// screen.
bool PanelIsViewable(Display* display, ScreenProgrammer& screen)
{
    GdkWindow* window = gtk_widget_get_window(static_cast<GtkWidget*>(screen.GetHandle()));
    while (window != nullptr && !gdk_window_has_native(window)) {
        window = gdk_window_get_parent(window);
    }
    if (window == nullptr || !GDK_IS_X11_WINDOW(window)) {
        XSync(display, False);
        return false;
    }
    XWindowAttributes attributes;
    // IsViewable: mapped, and every ancestor mapped too.
    return XGetWindowAttributes(display, gdk_x11_window_get_xid(window), &attributes) &&
           attributes.map_state == IsViewable;
}

gboolean OnUnmapEvent(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer watch)
{
    static_cast<HiddenWatch*>(watch)->Notify();
    return FALSE;  // the toolkit handles the event as usual
}

gboolean OnWindowStateEvent(GtkWidget* /*widget*/, GdkEventWindowState* event, gpointer watch)
{
    const int hidden = GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN;
    if ((event->changed_mask & hidden) != 0 && (event->new_window_state & hidden) != 0) {
        static_cast<HiddenWatch*>(watch)->Notify();
    }
    return FALSE;
}

}  // namespace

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

bool IsX11Display()
{
    GdkDisplay* display = gdk_display_get_default();
    return display != nullptr && GDK_IS_X11_DISPLAY(display);
}

FlipOnScreen DrawFlip(ScreenProgrammer& screen, std::chrono::steady_clock::time_point& shownAt)
{
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) {
        screen.Redraw();
        FlushDisplay();
        shownAt = std::chrono::steady_clock::now();
        return FlipOnScreen::NotDrawn;  // nothing tells whether it reached the screen
    }
    Display* xDisplay = gdk_x11_display_get_xdisplay(display);
    // Errors caused by the drawing come back to the trap instead of GDK's
    // handler, which would end the program.
    gdk_x11_display_error_trap_push(display);
    const bool drawn = screen.Redraw();
    // One round trip per flip: it waits, as an XSync would, until the server
    // has drawn the flip, and says whether the panel can be seen.
    const bool viewable = PanelIsViewable(xDisplay, screen);
    shownAt = std::chrono::steady_clock::now();
    const bool xError = gdk_x11_display_error_trap_pop(display) != 0;
    if (!drawn || xError) {
        return FlipOnScreen::NotDrawn;
    }
    return viewable ? FlipOnScreen::Shown : FlipOnScreen::Hidden;
}

HiddenWatch::HiddenWatch(wxWindow* topLevel, std::function<void()> onHidden)
    : m_widget(topLevel->GetHandle()), m_unmapHandler(0), m_stateHandler(0), m_onHidden(std::move(onHidden))
{
    if (m_widget != nullptr) {
        m_unmapHandler = g_signal_connect(m_widget, "unmap-event", G_CALLBACK(OnUnmapEvent), this);
        m_stateHandler = g_signal_connect(m_widget, "window-state-event", G_CALLBACK(OnWindowStateEvent), this);
    }
}

HiddenWatch::~HiddenWatch()
{
    if (m_unmapHandler != 0) {
        g_signal_handler_disconnect(m_widget, m_unmapHandler);
    }
    if (m_stateHandler != 0) {
        g_signal_handler_disconnect(m_widget, m_stateHandler);
    }
}
