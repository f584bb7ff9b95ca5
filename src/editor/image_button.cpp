#include "editor/image_button.h"

#include <gtk/gtk.h>

#include "editor/control_look.h"

namespace {

// One style rule shared by every image button, parsed once and kept for the
// life of the program (the rows of a large document would otherwise parse
// it twice each).
GtkStyleProvider* NoPaddingStyle()
{
    static GtkStyleProvider* const style = [] {
        GtkCssProvider* css = gtk_css_provider_new();
        gtk_css_provider_load_from_data(css, "button { padding: 0; min-width: 0; min-height: 0; }", -1, nullptr);
        return GTK_STYLE_PROVIDER(css);
    }();
    return style;
}

}  // namespace

wxBitmapButton* MakeImageButton(wxWindow* parent, const char* const* xpm, const wxString& name)
{
    wxBitmapButton* button =
        new wxBitmapButton(parent, wxID_ANY, wxBitmap(xpm), wxDefaultPosition, wxSize(25, 25), wxBU_AUTODRAW);
    gtk_style_context_add_provider(gtk_widget_get_style_context(button->GetHandle()), NoPaddingStyle(),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    NameControl(button, name);
    return button;
}
