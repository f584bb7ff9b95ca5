#include "editor/image_button.h"

#include <map>

#include <gtk/gtk.h>
#include <wx/module.h>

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

// Each image is read once and the buttons share it. The images are the
// toolkit's objects and go with it: its clean-up ends this module (after the
// last window), so no image outlives the toolkit.
class ImageButtonImages : public wxModule {
public:
    bool OnInit() override
    {
        s_images = &m_images;
        return true;
    }
    void OnExit() override
    {
        s_images = nullptr;
        m_images.clear();
    }

    static const wxBitmap& Of(const char* const* xpm)
    {
        if (!s_images) {
            wxFAIL_MSG("image buttons are made while the toolkit runs");
            return wxNullBitmap;
        }
        auto found = s_images->find(xpm);
        if (found == s_images->end()) {
            found = s_images->emplace(xpm, wxBitmap(xpm)).first;
        }
        return found->second;
    }

private:
    static std::map<const char* const*, wxBitmap>* s_images;
    std::map<const char* const*, wxBitmap> m_images;

    wxDECLARE_DYNAMIC_CLASS(ImageButtonImages);
};

std::map<const char* const*, wxBitmap>* ImageButtonImages::s_images = nullptr;

wxIMPLEMENT_DYNAMIC_CLASS(ImageButtonImages, wxModule);

}  // namespace

wxBitmapButton* MakeImageButton(wxWindow* parent, const char* const* xpm, const wxString& name)
{
    AddImageButtonStyle();
    wxBitmapButton* button = new wxBitmapButton(parent, wxID_ANY, ImageButtonImages::Of(xpm), wxDefaultPosition,
                                                wxSize(25, 25), wxBU_AUTODRAW);
    gtk_style_context_add_class(gtk_widget_get_style_context(button->GetHandle()), kImageButtonClass);
    NameControl(button, name);
    return button;
}
