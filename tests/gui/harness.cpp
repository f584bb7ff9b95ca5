#include "harness.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/config.h>
#include <wx/evtloop.h>
#include <wx/fileconf.h>
#include <wx/init.h>
#include <wx/menu.h>
#include <wx/weakref.h>

namespace {

std::string g_home;

class TestApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

// Any toolkit assert (a wrong sizer flag, an unexpected modal dialog, ...)
// fails the running test instead of opening a dialog.
void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg)
{
    ADD_FAILURE_AT(file.utf8_string().c_str(), line)
        << "toolkit assert in " << func.utf8_string() << ": " << cond.utf8_string() << " " << msg.utf8_string();
}

// Modal dialogs that no test expected are refused at once, so a test fails
// instead of hanging; wxTEST_DIALOG's own hook comes first while it runs.
class RefuseUnexpectedDialogs : public wxModalDialogHook {
protected:
    int Enter(wxDialog* dialog) override
    {
        ADD_FAILURE() << "unexpected modal dialog: " << dialog->GetClassInfo()->GetClassName() << " \""
                      << dialog->GetTitle().utf8_string() << "\"";
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}
};

// Leaves no window of one test behind for the next.
class CloseWindowsAfterEachTest : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo&) override
    {
        for (wxWindow* window : wxTopLevelWindows) {
            window->Destroy();
        }
        harness::PumpUntil([] { return wxTopLevelWindows.empty(); }, 5000);
        harness::ForgetConfig();
    }
};

}  // namespace

namespace harness {

void Pump()
{
    wxTheApp->ProcessPendingEvents();
    while (wxTheApp->Pending()) {
        wxTheApp->Dispatch();
    }
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
}

bool PumpUntil(const std::function<bool()>& cond, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        Pump();
        if (cond()) {
            return true;
        }
        if (std::chrono::steady_clock::now() > end) {
            return cond();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void PumpFor(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::string Home()
{
    return g_home;
}

std::string MakeTempDir(const std::string& prefix)
{
    std::string templ = g_home + "/" + prefix + "-XXXXXX";
    const char* made = mkdtemp(templ.data());
    return made ? std::string(made) : std::string();
}

void ForgetConfig()
{
    delete wxConfigBase::Set(nullptr);
}

std::string ConfigPath()
{
    return wxFileConfig::GetLocalFileName(wxTheApp->GetAppName()).utf8_string();
}

void WriteConfig(const std::string& contents)
{
    ForgetConfig();
    WriteFile(ConfigPath(), contents);
}

std::string ReadConfig()
{
    ForgetConfig();
    return ReadFile(ConfigPath());
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

MainFrame* OpenMainFrame()
{
    MainFrame* frame = new MainFrame();
    frame->Show(true);
    wxTheApp->SetTopWindow(frame);
    PumpUntil([frame] { return frame->IsShownOnScreen(); }, 5000);
    Pump();
    return frame;
}

bool IsAlive(const wxWindow* window)
{
    for (const wxWindow* w : wxTopLevelWindows) {
        if (w == window) {
            return true;
        }
    }
    return false;
}

void DestroyFrame(MainFrame* frame)
{
    if (IsAlive(frame)) {
        frame->Destroy();
    }
    PumpUntil([frame] { return !IsAlive(frame); }, 5000);
}

void Click(wxWindow* button)
{
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->HandleWindowEvent(event);
}

void ChooseMenu(MainFrame* frame, const wxString& menu, const wxString& item)
{
    wxMenuBar* bar = frame->GetMenuBar();
    const int id = bar->FindMenuItem(menu, item);
    ASSERT_NE(id, wxNOT_FOUND) << menu.utf8_string() << " > " << item.utf8_string();
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(frame);
    frame->HandleWindowEvent(event);
}

}  // namespace harness

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);

    // A private HOME: the configuration store and every file a test writes
    // live in a temporary folder, never in the real user's.
    std::string templ = (std::filesystem::temp_directory_path() / "halvet-gui-XXXXXX").string();
    if (!mkdtemp(templ.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    g_home = templ;
    setenv("HOME", g_home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (g_home + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (g_home + "/.local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (g_home + "/.cache").c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GDK_BACKEND", "x11", 1);

    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "GUI tests need an X server: set DISPLAY (scripts/test.sh starts Xvfb)\n");
        return 1;
    }

    wxApp::SetInstance(new TestApp());
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "the toolkit could not start\n");
        return 1;
    }
    wxTheApp->CallOnInit();
    wxSetAssertHandler(FailOnAssert);
    RefuseUnexpectedDialogs refuse;
    refuse.Register();
    testing::UnitTest::GetInstance()->listeners().Append(new CloseWindowsAfterEachTest());

    // An active event loop, as in the running program: without one the
    // toolkit's pumping skips GLib's own sources (the file dialogs need them).
    int result = 0;
    {
        wxGUIEventLoop loop;
        wxEventLoopActivator active(&loop);
        result = RUN_ALL_TESTS();
    }

    refuse.Unregister();
    for (wxWindow* window : wxTopLevelWindows) {
        window->Destroy();
    }
    harness::PumpUntil([] { return wxTopLevelWindows.empty(); }, 5000);

    delete wxConfigBase::Set(nullptr);
    wxEntryCleanup();
    std::error_code ignored;
    std::filesystem::remove_all(g_home, ignored);
    return result;
}
