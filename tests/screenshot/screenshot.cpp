// Takes the README's screenshots of the real windows: the main window empty
// and with steps in both sequences, and the screen programmer.
//
//   halvet-screenshot OUTPUT_DIR     (needs an X server)
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <wx/bmpbuttn.h>
#include <wx/image.h>

#include "common/x11_pixels.h"
#include "driver/access.h"
#include "driver/driver.h"
#include "driver/programmer_watch.h"

// Last: Xlib's macros would clash with names in the headers above.
#include <X11/Xlib.h>

using namespace driver;

namespace {

// Long enough for the toolkit to lay out and paint what changed.
constexpr int kSettleMs = 800;

// Reads the window's pixels back from the X server on a connection of its
// own, as any screenshot tool would, and writes them as PNG.
bool Capture(wxWindow* window, const std::string& path)
{
    PumpFor(kSettleMs);
    const wxRect rect = window->GetScreenRect();
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        return false;
    }
    const std::optional<RgbPixels> shot =
        ReadScreenPixels(display, rect.GetX(), rect.GetY(), rect.GetWidth(), rect.GetHeight());
    XCloseDisplay(display);
    if (!shot) {
        return false;
    }
    wxImage image(shot->width, shot->height);
    std::copy(shot->rgb.begin(), shot->rgb.end(), image.GetData());
    return image.SaveFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG);
}

// Adds a step to a sequence through its plus button and fills it in.
void AddStep(MainFrame* frame, bool normal, const char* time, bool fade, const wxColour& colour)
{
    Click(normal ? FrameAccess::AddNormal(frame) : FrameAccess::AddSwitched(frame));
    SetRow((normal ? NormalRows(frame) : SwitchedRows(frame)).back(), time, fade, colour);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    const std::string out = argv[1];
    int one = 1;
    Toolkit toolkit(one, argv, "halvet-screenshot");
    if (!toolkit.Started()) {
        return 1;
    }
    wxInitAllImageHandlers();

    MainFrame* frame = OpenMainFrame();
    frame->SetSize(20, 20, 400, 450);
    bool ok = Capture(frame, out + "/main-window.png");

    frame->SetSize(20, 20, 400, 560);
    AddStep(frame, true, "1.5", true, wxColour(0xCD, 0x13, 0x13));
    AddStep(frame, true, "0.25", false, wxColour(0x18, 0xAB, 0xFF));
    AddStep(frame, true, "2", true, wxColour(0x20, 0xC0, 0x40));
    AddStep(frame, false, "0.5", false, wxColour(0xFF, 0xFF, 0xFF));
    AddStep(frame, false, "0.5", false, wxColour(0x00, 0x00, 0x00));
    ok = Capture(frame, out + "/main-window-steps.png") && ok;

    // The screen programmer for this document, at rest before Start.
    std::unique_ptr<ScreenProgrammerDialog> programmer = ShowProgrammer(frame, ProgramImageOf(frame));
    if (!programmer) {
        return 1;
    }
    programmer->Move(440, 20);
    ok = Capture(programmer.get(), out + "/screen-programmer.png") && ok;
    return ok && ProblemCount() == 0 ? 0 : 1;
}
