// The screen programmer's dealings with the toolkit's display, apart from
// the rest because the X11 headers define macros (None, Status, Bool...)
// that clash with ordinary names.
#include "programmer/screen_programmer_x11.h"

#include <wx/window.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace {

// Has the shape of a "realize" handler, so UseNativeWindow can call it directly or connect it as a
// signal.
void MakeNative(GtkWidget* widget, gpointer /*data*/)
{
    GdkWindow* window = gtk_widget_get_window(widget);
    if (window != nullptr) {
        gdk_window_ensure_native(window);
    }
}

gboolean OnMapEvent(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer watch)
{
    static_cast<WindowWatch*>(watch)->Shown();
    return FALSE;  // the toolkit handles the event as usual
}

gboolean OnUnmapEvent(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer watch)
{
    static_cast<WindowWatch*>(watch)->Hidden();
    return FALSE;
}

gboolean OnWindowStateEvent(GtkWidget* /*widget*/, GdkEventWindowState* event, gpointer watch)
{
    const int hidden = GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN;
    // Both masks count: minimising sets the bit in each and reports, restoring changes it but
    // leaves it clear in the new state, and maximising doesn't touch it.
    if ((event->changed_mask & hidden) != 0 && (event->new_window_state & hidden) != 0) {
        static_cast<WindowWatch*>(watch)->Hidden();
    }
    return FALSE;
}

gboolean OnFocusOutEvent(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer watch)
{
    static_cast<WindowWatch*>(watch)->FocusLost();
    return FALSE;
}

}  // namespace

bool IsX11Display()
{
    GdkDisplay* display = gdk_display_get_default();
    // A display alone is not enough, since GDK may be running on Wayland.
    return display != nullptr && GDK_IS_X11_DISPLAY(display);
}

std::string DisplayName()
{
    GdkDisplay* display = gdk_display_get_default();
    const char* name = display != nullptr ? gdk_display_get_name(display) : nullptr;
    // A std::string must not be built from a null pointer, so no display gives an empty name.
    return name != nullptr ? name : std::string();
}

void UseNativeWindow(wxWindow* window)
{
    GtkWidget* widget = static_cast<GtkWidget*>(window->GetHandle());
    if (widget == nullptr) {
        return;
    }
    if (gtk_widget_get_realized(widget)) {
        MakeNative(widget, nullptr);
    } else {
        // Runs after the widget's own realize handling has created its GdkWindow, and stays
        // connected, so a widget realized again is made native again.
        g_signal_connect_after(widget, "realize", G_CALLBACK(MakeNative), nullptr);
    }
}

std::uint32_t NativeWindowOf(wxWindow* window)
{
    GtkWidget* widget = static_cast<GtkWidget*>(window->GetHandle());
    GdkWindow* gdkWindow = widget != nullptr ? gtk_widget_get_window(widget) : nullptr;
    // Asking GDK for the id of a window without a native one would try to create it, so that is
    // ruled out first.
    if (gdkWindow == nullptr || !GDK_IS_X11_WINDOW(gdkWindow) || !gdk_window_has_native(gdkWindow)) {
        return 0;
    }
    // XID is an unsigned long, but X resource ids fit in 32 bits.
    return std::uint32_t(gdk_x11_window_get_xid(gdkWindow));
}

// All three calls must be set, as the handlers invoke them unchecked. GTK keeps this object's
// address, so it must stay in place.
WindowWatch::WindowWatch(wxWindow* topLevel, Calls calls) : m_widget(topLevel->GetHandle()), m_calls(std::move(calls))
{
    if (m_widget != nullptr) {
        m_handlers.push_back(g_signal_connect(m_widget, "map-event", G_CALLBACK(OnMapEvent), this));
        m_handlers.push_back(g_signal_connect(m_widget, "unmap-event", G_CALLBACK(OnUnmapEvent), this));
        m_handlers.push_back(g_signal_connect(m_widget, "window-state-event", G_CALLBACK(OnWindowStateEvent), this));
        m_handlers.push_back(g_signal_connect(m_widget, "focus-out-event", G_CALLBACK(OnFocusOutEvent), this));
    }
}

WindowWatch::~WindowWatch()
{
    // Left connected, the handlers would call into a destroyed watch. With a null widget the list
    // is empty.
    for (const unsigned long handler : m_handlers) {
        g_signal_handler_disconnect(m_widget, handler);
    }
}
