#include "editor/control_look.h"

#include <gtk/gtk.h>
#include <wx/window.h>

namespace {

// Adwaita's error style colours an entry's text and border only; this lays
// the error colour, faint, over whatever background the theme gives the
// control, and keeps the theme's own text colour, which stays readable on
// that tint where red text on a dark theme would not. One provider, parsed
// once and kept for the life of the program.
GtkStyleProvider* ErrorTint()
{
    static GtkStyleProvider* const style = [] {
        GtkCssProvider* css = gtk_css_provider_new();
        gtk_css_provider_load_from_data(css,
                                        ".error { color: @theme_text_color;"
                                        " background-image: linear-gradient(alpha(@error_color, 0.25),"
                                        " alpha(@error_color, 0.25)); }",
                                        -1, nullptr);
        return GTK_STYLE_PROVIDER(css);
    }();
    return style;
}

// The widget that is the control as GTK and its accessibility see it.
GtkWidget* Widget(wxWindow* control)
{
    return control->GetHandle();
}

}  // namespace

void NameControl(wxWindow* control, const wxString& name)
{
    control->SetToolTip(name);
    SetAccessibleName(control, name);
}

void SetAccessibleName(wxWindow* control, const wxString& name)
{
    atk_object_set_name(gtk_widget_get_accessible(Widget(control)), name.utf8_str());
}

void MarkError(wxWindow* control, bool error)
{
    GtkWidget* widget = Widget(control);
    GtkStyleContext* style = gtk_widget_get_style_context(widget);
    if (error) {
        // The tint joins the widget's styles at its first mark, once.
        static const char kTinted[] = "halvet-error-tint";
        if (!g_object_get_data(G_OBJECT(widget), kTinted)) {
            gtk_style_context_add_provider(style, ErrorTint(), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
            g_object_set_data(G_OBJECT(widget), kTinted, GINT_TO_POINTER(1));
        }
        gtk_style_context_add_class(style, GTK_STYLE_CLASS_ERROR);
    } else {
        gtk_style_context_remove_class(style, GTK_STYLE_CLASS_ERROR);
    }
}

bool HasErrorMark(wxWindow* control)
{
    return gtk_style_context_has_class(gtk_widget_get_style_context(Widget(control)), GTK_STYLE_CLASS_ERROR);
}
