// The screen programmer's dealings with the toolkit's display, apart from
// the rest because the X11 headers define macros (None, Status, Bool...)
// that clash with ordinary names.
#include "programmer/screen_programmer_x11.h"

#include <wx/window.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace {

// Has the signature of a "realize" handler so that it can be connected as one as well as called
// directly; a widget without a GdkWindow is left alone.
void MakeNative(GtkWidget* widget, gpointer /*data*/)
{
    GdkWindow* window = gtk_widget_get_window(widget);
    if (window != nullptr) {
        gdk_window_ensure_native(window);
    }
}

gboolean OnUnmapEvent(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer watch)
{
    static_cast<HiddenWatch*>(watch)->Notify();
    return FALSE;  // the toolkit handles the event as usual
}

gboolean OnWindowStateEvent(GtkWidget* /*widget*/, GdkEventWindowState* event, gpointer watch)
{
    const int hidden = GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN;
    // Both masks are needed: a restore changes the iconified bit but leaves it clear, and a focus
    // change on a minimised window keeps it set without changing it. Neither notifies.
    if ((event->changed_mask & hidden) != 0 && (event->new_window_state & hidden) != 0) {
        static_cast<HiddenWatch*>(watch)->Notify();
    }
    return FALSE;
}

}  // namespace

bool IsX11Display()
{
    GdkDisplay* display = gdk_display_get_default();
    return display != nullptr && GDK_IS_X11_DISPLAY(display);
}

std::string DisplayName()
{
    GdkDisplay* display = gdk_display_get_default();
    const char* name = display != nullptr ? gdk_display_get_name(display) : nullptr;
    // Empty when there is no default display, as a std::string cannot be built from null.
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
        // Connected to run after the default handler, which is what creates the GdkWindow; it also
        // runs again if the widget is realized anew.
        g_signal_connect_after(widget, "realize", G_CALLBACK(MakeNative), nullptr);
    }
}

std::uint32_t NativeWindowOf(wxWindow* window)
{
    GtkWidget* widget = static_cast<GtkWidget*>(window->GetHandle());
    GdkWindow* gdkWindow = widget != nullptr ? gtk_widget_get_window(widget) : nullptr;
    // gdk_x11_window_get_xid would itself make a window native, so this is checked first and the
    // query changes nothing.
    if (gdkWindow == nullptr || !GDK_IS_X11_WINDOW(gdkWindow) || !gdk_window_has_native(gdkWindow)) {
        return 0;
    }
    return std::uint32_t(gdk_x11_window_get_xid(gdkWindow));
}

// The handlers keep `this`, so the object must stay at its address. One minimising can raise both
// signals, so onHidden may run more than once.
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
    // GLib handler ids are above 0, so 0 means never connected.
    if (m_unmapHandler != 0) {
        g_signal_handler_disconnect(m_widget, m_unmapHandler);
    }
    if (m_stateHandler != 0) {
        g_signal_handler_disconnect(m_widget, m_stateHandler);
    }
}
