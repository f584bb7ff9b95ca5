#include "editor/control_look.h"

#include <vector>

#include <gtk/gtk-a11y.h>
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

// A control's accessible name is kept on its widget and handed out when an
// assistive technology asks for it: GTK makes a control's accessible object
// only then, and making one for each control of every row up front would
// cost a good part of building the row.
constexpr const char kAccessibleNameKey[] = "halvet-accessible-name";

// The accessible classes whose names are given this way, and how each
// named its objects before.
struct NamedClass {
    GType type;
    const gchar* (*getName)(AtkObject*);
};
std::vector<NamedClass> g_namedClasses;

const gchar* GetAccessibleName(AtkObject* accessible)
{
    if (GTK_IS_ACCESSIBLE(accessible)) {
        if (GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible))) {
            if (const auto* name = static_cast<const gchar*>(g_object_get_data(G_OBJECT(widget), kAccessibleNameKey))) {
                return name;
            }
        }
    }
    // Otherwise as the object's own class would: the nearest one taken over.
    for (GType type = G_OBJECT_TYPE(accessible); type != 0; type = g_type_parent(type)) {
        for (const NamedClass& named : g_namedClasses) {
            if (named.type == type) {
                return named.getName ? named.getName(accessible) : nullptr;
            }
        }
    }
    return nullptr;
}

// The accessible classes of the controls that are named: widgets in
// general, and those that name their objects in their own way.
void TakeOverAccessibleNames()
{
    if (!g_namedClasses.empty()) {
        return;
    }
    for (const GType type :
         {gtk_widget_accessible_get_type(), gtk_button_accessible_get_type(), gtk_toggle_button_accessible_get_type(),
          gtk_entry_accessible_get_type(), gtk_progress_bar_accessible_get_type()}) {
        // Kept for the life of the program, as GTK keeps its classes.
        auto* klass = static_cast<AtkObjectClass*>(g_type_class_ref(type));
        g_namedClasses.push_back({type, klass->get_name});
        klass->get_name = GetAccessibleName;
    }
}

}  // namespace

void NameControl(wxWindow* control, const wxString& name)
{
    control->SetToolTip(name);
    SetAccessibleName(control, name);
}

void SetAccessibleName(wxWindow* control, const wxString& name)
{
    TakeOverAccessibleNames();
    g_object_set_data_full(G_OBJECT(Widget(control)), kAccessibleNameKey, g_strdup(name.utf8_str()), g_free);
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
