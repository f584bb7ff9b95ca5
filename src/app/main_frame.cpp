#include "app/main_frame.h"

#include <wx/config.h>
#include <wx/debug.h>
#include <wx/display.h>
#include <wx/log.h>

#include "app/about_dlg.h"

namespace {

const wxString kConfigGroup = wxT("/HalvetControls/7316");
// Third line of the About text: the project's own home.
const wxString kWebAddress = wxT("https://halvet-rgb.example.org");

// True when some connected display shows at least one pixel of the rectangle.
bool AnyDisplayShows(const wxRect& rect)
{
    for (unsigned i = 0; i < wxDisplay::GetCount(); ++i) {
        if (wxDisplay(i).GetGeometry().Intersects(rect)) {
            return true;
        }
    }
    return false;
}

// While it lives, the toolkit says nothing about the configuration store:
// neither its log messages (a line it cannot parse, a key given twice, a
// file it cannot read or write) nor its own consistency check that fires on
// a group given twice in the file. The geometry is a convenience: what
// cannot be read is not applied, what cannot be written is not kept.
class QuietStore {
public:
    QuietStore() : m_assertHandler(wxSetAssertHandler(nullptr)) {}
    ~QuietStore() { wxSetAssertHandler(m_assertHandler); }
    QuietStore(const QuietStore&) = delete;
    QuietStore& operator=(const QuietStore&) = delete;

private:
    wxLogNull m_noLog;
    wxAssertHandler_t m_assertHandler;
};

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
    wxConfigBase* config = wxConfigBase::Get();
    config->SetPath(kConfigGroup);
    long width = 0;
    long height = 0;
    long x = 0;
    long y = 0;
    if (!config->Read(wxT("Width"), &width) || !config->Read(wxT("Height"), &height) ||
        !config->Read(wxT("PosX"), &x) || !config->Read(wxT("PosY"), &y)) {
        return;
    }
    const wxRect stored{int(x), int(y), int(width), int(height)};
    if (AnyDisplayShows(stored)) {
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
    wxConfigBase* config = wxConfigBase::Get();
    config->SetPath(kConfigGroup);
    const wxPoint pos = GetPosition();
    const wxSize size = GetSize();
    config->Write(wxT("Width"), long(size.GetWidth()));
    config->Write(wxT("Height"), long(size.GetHeight()));
    config->Write(wxT("PosX"), long(pos.x));
    config->Write(wxT("PosY"), long(pos.y));
    // Written to disk now, while the toolkit is quiet, by deleting the store
    // (its next use reads the file again): left to the end of the program,
    // a HOME that is read-only or full would bring up the toolkit's messages
    // on the way out.
    delete wxConfigBase::Set(nullptr);
}

void MainFrame::OnAbout(wxCommandEvent& /*event*/)
{
    const wxString text = wxT("Halvet RGB Controller\nVersion 1.0\n") + kWebAddress;
    AboutDlg dialog(this, wxT("Halvet - About"), text);
    dialog.ShowModal();
}
