#include "app/main_frame.h"

#include <algorithm>
#include <climits>

#include <wx/config.h>
#include <wx/display.h>

#include "app/about_dlg.h"
#include "app/config_store.h"

namespace {

const wxString kConfigGroup = wxT("/HalvetControls/7316");
// Third line of the About text: the project's own home.
const wxString kWebAddress = wxT("https://halvet-rgb.example.org");

// The display that shows the most of the rectangle; -1 when none shows any
// of it.
int DisplayShowing(const wxRect& rect)
{
    int best = -1;
    long bestArea = 0;
    for (unsigned i = 0; i < wxDisplay::GetCount(); ++i) {
        const wxRect shown = wxDisplay(i).GetGeometry().Intersect(rect);
        const long area = long(shown.width) * shown.height;
        if (!shown.IsEmpty() && area > bestArea) {
            best = int(i);
            bestArea = area;
        }
    }
    return best;
}

int Clamped(long value, int least, int most)
{
    return int(std::max<long>(least, std::min<long>(value, std::max(least, most))));
}

}  // namespace

MainFrame::MainFrame()
    : MainFrameBase(nullptr, wxID_ANY, wxString::FromUTF8(kMainFrameTitle), wxDefaultPosition, wxSize(400, 450),
                    wxDEFAULT_FRAME_STYLE | wxTAB_TRAVERSAL)
{
    m_fileName = wxEmptyString;
    m_filePath = wxEmptyString;
    LoadWindowGeometry();
    m_modified = false;
    SetUpSequenceLists();
}

MainFrame::~MainFrame() = default;

void MainFrame::LoadWindowGeometry()
{
    // Read as it is made, when it is not there yet.
    const QuietStore quiet;
    wxConfigBase* config = ConfigStore();
    config->SetPath(kConfigGroup);
    long width = 0;
    long height = 0;
    long x = 0;
    long y = 0;
    if (!config->Read(wxT("Width"), &width) || !config->Read(wxT("Height"), &height) ||
        !config->Read(wxT("PosX"), &x) || !config->Read(wxT("PosY"), &y)) {
        return;
    }
    // No larger than the display it was on (the first where none shows any
    // of it), no smaller than the frame may be: a size from another screen,
    // or typed into the store, would leave the window beyond the edges, or
    // larger than the X server draws.
    const int left = Clamped(x, INT_MIN / 2, INT_MAX / 2);
    const int top = Clamped(y, INT_MIN / 2, INT_MAX / 2);
    const int display =
        DisplayShowing(wxRect(left, top, Clamped(width, 1, INT_MAX / 2), Clamped(height, 1, INT_MAX / 2)));
    const wxRect screen = wxDisplay(unsigned(std::max(display, 0))).GetClientArea();
    const wxSize least = GetMinSize();
    const wxRect stored{left, top, Clamped(width, least.GetWidth(), screen.width),
                        Clamped(height, least.GetHeight(), screen.height)};
    if (DisplayShowing(stored) >= 0) {
        SetSize(stored.x, stored.y, stored.width, stored.height, wxSIZE_AUTO);
    } else {
        // Its display is gone (an unplugged monitor): keep the size, but let
        // the frame open where the platform puts it, so it can be seen.
        SetSize(wxDefaultCoord, wxDefaultCoord, stored.width, stored.height, wxSIZE_AUTO);
    }
}

void MainFrame::SaveWindowGeometry()
{
    const QuietStore quiet;
    wxConfigBase* config = ConfigStore();
    config->SetPath(kConfigGroup);
    const wxPoint pos = GetPosition();
    const wxSize size = GetSize();
    config->Write(wxT("Width"), long(size.GetWidth()));
    config->Write(wxT("Height"), long(size.GetHeight()));
    config->Write(wxT("PosX"), long(pos.x));
    config->Write(wxT("PosY"), long(pos.y));
    // Written to disk now, while the toolkit is quiet, and let go (its next
    // use reads the file again): left to the end of the program, a HOME that
    // is read-only or full would bring up the toolkit's messages on the way
    // out.
    SaveConfigStore();
}

void MainFrame::OnAbout(wxCommandEvent& /*event*/)
{
    const wxString text = wxT("Halvet RGB Controller\nVersion 1.0\n") + kWebAddress;
    AboutDlg dialog(this, wxT("Halvet - About"), text);
    dialog.ShowModal();
}
