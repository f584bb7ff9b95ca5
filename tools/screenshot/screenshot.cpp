// Takes the README's screenshots of the real windows: the main window empty
// and with steps in both sequences, and the screen programmer.
//
//   halvet-screenshot OUTPUT_DIR     (needs an X server)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <wx/app.h>
#include <wx/bmpbuttn.h>
#include <wx/checkbox.h>
#include <wx/clrpicker.h>
#include <wx/init.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <wx/image.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "app/main_frame.h"
#include "editor/color_panel.h"
#include "programmer/screen_programmer_dialog.h"

namespace {

// Drives the real windows through a fixed sequence of scenes and saves three PNG files into the
// directory given on the command line. A one-shot timer paces the work: each tick captures the
// scene the previous step set up, then prepares the next and returns to the event loop so that it
// can be painted. Two accessor structs reach the controls by naming each member through a derived
// type, which satisfies protected access, while the resulting member pointer still applies to a
// plain base object. Rows are added by sending button events and are then filled in directly.
struct Parts : MainFrame {
    static wxBitmapButton* AddNormal(MainFrame* f) { return f->*(&Parts::m_buttonAddNormal); }
    static wxBitmapButton* AddSwitched(MainFrame* f) { return f->*(&Parts::m_buttonAddSwitched); }
    static wxBoxSizer* ListNormal(MainFrame* f) { return f->*(&Parts::m_listNormal); }
    static wxBoxSizer* ListSwitched(MainFrame* f) { return f->*(&Parts::m_listSwitched); }
};

struct RowParts : ColorPanel {
    static wxTextCtrl* Time(ColorPanel* r) { return r->*(&RowParts::m_textTime); }
    static wxCheckBox* Fade(ColorPanel* r) { return r->*(&RowParts::m_checkFade); }
    static wxColourPickerCtrl* Picker(ColorPanel* r) { return r->*(&RowParts::m_pickerColor); }
};

// The handler runs before this returns, unlike with a queued event, so a caller can use the
// handler's result on its next line.
void Click(wxWindow* button)
{
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->HandleWindowEvent(event);
}

// The list must already hold a row, because the index is the item count minus one: with three rows
// it picks item 2. Call it right after the Click that adds the row.
void SetLastRow(wxSizer* list, const char* time, bool fade, const wxColour& colour)
{
    ColorPanel* row = dynamic_cast<ColorPanel*>(list->GetItem(list->GetItemCount() - 1)->GetWindow());
    RowParts::Time(row)->SetValue(time);
    RowParts::Fade(row)->SetValue(fade);
    RowParts::Picker(row)->SetColour(colour);
}

// Reads the window's pixels back from the X server on a connection of its
// own, as any screenshot tool would, and writes them as PNG.
bool Capture(wxWindow* window, const std::string& path)
{
    const wxRect rect = window->GetScreenRect();
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        return false;
    }
    // Reading the root window at the frame's screen rectangle yields what is visible there, so
    // anything overlapping the window would appear in the shot.
    XImage* shot = XGetImage(display, DefaultRootWindow(display), rect.GetX(), rect.GetY(), unsigned(rect.GetWidth()),
                             unsigned(rect.GetHeight()), AllPlanes, ZPixmap);
    bool saved = false;
    if (shot) {
        wxImage image(rect.GetWidth(), rect.GetHeight());
        for (int y = 0; y < rect.GetHeight(); ++y) {
            for (int x = 0; x < rect.GetWidth(); ++x) {
                const unsigned long pixel = XGetPixel(shot, x, y);
                // Takes red from bits 16 to 23, green from 8 to 15 and blue from 0 to 7, so pixel
                // 0xCD1313 becomes 0xCD, 0x13, 0x13.
                image.SetRGB(x, y, (pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
            }
        }
        XDestroyImage(shot);
        saved = image.SaveFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG);
    }
    XCloseDisplay(display);
    return saved;
}

}  // namespace

// Runs in the real main loop, so the window is painted before each shot.
class ShotApp : public wxApp {
public:
    explicit ShotApp(std::string out) : m_out(std::move(out)) {}

    bool OnInit() override
    {
        // Registers the PNG handler that SaveFile in Capture depends on.
        wxInitAllImageHandlers();
        m_frame = new MainFrame();
        m_frame->SetSize(20, 20, 400, 450);
        m_frame->Show();
        m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { NextShot(); });
        m_timer.StartOnce(800);
        return true;
    }
    int OnExit() override { return m_ok ? 0 : 1; }

private:
    // m_shots selects the scene to capture. It is raised before the timer is re-armed, so the next
    // tick takes the following branch.
    void NextShot()
    {
        if (m_shots == 0) {
            m_ok = Capture(m_frame, m_out + "/main-window.png");
            m_frame->SetSize(20, 20, 400, 560);
            Click(Parts::AddNormal(m_frame));
            SetLastRow(Parts::ListNormal(m_frame), "1.5", true, wxColour(0xCD, 0x13, 0x13));
            Click(Parts::AddNormal(m_frame));
            SetLastRow(Parts::ListNormal(m_frame), "0.25", false, wxColour(0x18, 0xAB, 0xFF));
            Click(Parts::AddNormal(m_frame));
            SetLastRow(Parts::ListNormal(m_frame), "2", true, wxColour(0x20, 0xC0, 0x40));
            Click(Parts::AddSwitched(m_frame));
            SetLastRow(Parts::ListSwitched(m_frame), "0.5", false, wxColour(0xFF, 0xFF, 0xFF));
            Click(Parts::AddSwitched(m_frame));
            SetLastRow(Parts::ListSwitched(m_frame), "0.5", false, wxColour(0x00, 0x00, 0x00));
            ++m_shots;
            m_timer.StartOnce(800);
        } else if (m_shots == 1) {
            // Capture stands first so that it runs even after an earlier failure, while m_ok stays
            // false once any shot has failed.
            m_ok = Capture(m_frame, m_out + "/main-window-steps.png") && m_ok;
            // The screen programmer for this document, at rest before Start.
            std::vector<std::uint8_t> image;
            m_frame->BuildProgramImage(image);
            m_programmer = new ScreenProgrammerDialog(m_frame);
            m_programmer->SetProgramImage(image);
            // The main window spans x from 20 to 420, so starting at 440 keeps the two from
            // overlapping.
            m_programmer->Move(440, 20);
            m_programmer->Show();
            ++m_shots;
            m_timer.StartOnce(800);
        } else {
            m_ok = Capture(m_programmer, m_out + "/screen-programmer.png") && m_ok;
            // The timer is not re-armed here; destroying the last top-level window ends the main
            // loop.
            m_programmer->Destroy();
            m_frame->Destroy();
        }
    }

    std::string m_out;
    MainFrame* m_frame = nullptr;
    ScreenProgrammerDialog* m_programmer = nullptr;
    wxTimer m_timer;
    int m_shots = 0;
    bool m_ok = false;
};

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    // The final 0 keeps a GDK_BACKEND value already set in the environment. The choice must
    // precede wxEntry, which initialises GTK, since Capture reads through X11.
    setenv("GDK_BACKEND", "x11", 0);
    // Allocated on the heap because wxWidgets deletes the application object during its cleanup.
    ShotApp* app = new ShotApp(argv[1]);
    wxApp::SetInstance(app);
    int one = 1;
    // ShotApp already has the output directory, so wxEntry receives just the program name.
    char* args[] = {argv[0], nullptr};
    const int result = wxEntry(one, args);
    return result;
}
