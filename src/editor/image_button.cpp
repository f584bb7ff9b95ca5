#include "editor/image_button.h"

#include <map>

#include <gtk/gtk.h>

#include "editor/control_look.h"

namespace {

// The style class of image buttons, and its one rule, given to the whole
// screen once: a rule added to each button would make every one a style
// cascade of its own, which GTK must then compute apart from the others.
constexpr const char kImageButtonClass[] = "halvet-image-button";

void AddImageButtonStyle()
{
    static const bool added = [] {
        GtkCssProvider* css = gtk_css_provider_new();
        gtk_css_provider_load_from_data(css, "button.halvet-image-button { padding: 0; min-width: 0; min-height: 0; }",
                                        -1, nullptr);
        gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_unref(css);
        return true;
    }();
    static_cast<void>(added);
}

// Each image is read once; the buttons share it.
const wxBitmap& ImageOf(const char* const* xpm)
{
    static std::map<const char* const*, wxBitmap> images;
    auto found = images.find(xpm);
    if (found == images.end()) {
        found = images.emplace(xpm, wxBitmap(xpm)).first;
    }
    return found->second;
}

}  // namespace

wxBitmapButton* MakeImageButton(wxWindow* parent, const char* const* xpm, const wxString& name)
{
    AddImageButtonStyle();
    wxBitmapButton* button =
        new wxBitmapButton(parent, wxID_ANY, ImageOf(xpm), wxDefaultPosition, wxSize(25, 25), wxBU_AUTODRAW);
    gtk_style_context_add_class(gtk_widget_get_style_context(button->GetHandle()), kImageButtonClass);
    NameControl(button, name);
    return button;
}
