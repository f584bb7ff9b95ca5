/*
 * Makes a 25 x 25 button from an XPM image, zeroing GTK's padding and minimum sizes so that they
 * do not enlarge it.
 */
#include "app/image_button.h"

#include <gtk/gtk.h>

wxBitmapButton* MakeImageButton(wxWindow* parent, const char* const* xpm)
{
    wxBitmapButton* button =
        new wxBitmapButton(parent, wxID_ANY, wxBitmap(xpm), wxDefaultPosition, wxSize(25, 25), wxBU_AUTODRAW);
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, "button { padding: 0; min-width: 0; min-height: 0; }", -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(button->GetHandle()), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The style context holds its own reference; this drops ours.
    g_object_unref(css);
    return button;
}
