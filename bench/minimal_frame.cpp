// The floor for start-up: a toolkit program that only shows an empty frame
// of the editor's size, started the same way as the editor.
#include <cstdlib>

#include <wx/app.h>
#include <wx/frame.h>

class MinimalApp : public wxApp {
public:
    bool OnInit() override
    {
        wxFrame* frame = new wxFrame(nullptr, wxID_ANY, wxT("Minimal frame"), wxDefaultPosition, wxSize(400, 450));
        frame->Show(true);
        SetTopWindow(frame);
        return true;
    }
};

wxIMPLEMENT_APP_NO_MAIN(MinimalApp);

int main(int argc, char** argv)
{
    setenv("GDK_BACKEND", "x11", 0);
    return wxEntry(argc, argv);
}
