/*
 * Drives the editor's real windows from a test with no main loop running. Toolkit makes a
 * temporary home, starts wxWidgets and activates an event loop, which Pump then serves by hand;
 * the waits here are built on PumpUntil. Click and its kin hand made-up events straight to the
 * handlers, while SendKey goes through the toolkit's input simulator and needs pumping to take
 * effect. ReportProblem counts what goes wrong and passes it on. The window and event functions
 * need a started Toolkit.
 */
#include "driver/driver.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/clrpicker.h>
#include <wx/config.h>
#include <wx/eventfilter.h>
#include <wx/evtloop.h>
#include <wx/fileconf.h>
#include <wx/filedlg.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>

#include "app/main_frame.h"
#include "driver/access.h"
#include "editor/sequence_list.h"

// Xlib's macros clash with names in the toolkit's headers: included last.
#include <gdk/gdkx.h>
#undef Bool
#undef None
#undef Status

namespace driver {

namespace {

std::string g_home;
int g_problems = 0;
std::function<void(const std::string&)> g_report = [](const std::string& what) {
    std::fprintf(stderr, "driver: %s\n", what.c_str());
};

// Stands in for the editor's App: the driver builds the windows itself.
class DriverApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

// Takes the place of the toolkit's own assert dialog, which would hold up an unattended run.
void ReportAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg)
{
    ReportProblem("toolkit assert at " + file.utf8_string() + ":" + std::to_string(line) + " in " + func.utf8_string() +
                  ": " + cond.utf8_string() + " " + msg.utf8_string());
}

}  // namespace

Toolkit::Toolkit(int& argc, char** argv, const std::string& name, const std::string& backend)
{
    // Nothing the program under the driver stores (the configuration, the
    // files a test writes) lands in the real user's folders.
    std::string templ = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
    // mkdtemp fills in the X's within templ itself, so templ then holds the folder's real name.
    if (mkdtemp(templ.data()) == nullptr) {
        std::perror("mkdtemp");
        return;
    }
    g_home = templ;
    // Set before wxEntryStart, because the toolkit and GTK read the environment as they start.
    setenv("HOME", g_home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (g_home + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (g_home + "/.local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (g_home + "/.cache").c_str(), 1);
    setenv("XDG_STATE_HOME", (g_home + "/.local/state").c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GDK_BACKEND", backend.c_str(), 1);

    wxApp::SetInstance(new DriverApp());
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "the toolkit could not start on %s: no display server at DISPLAY=%s\n", backend.c_str(),
                     std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "(unset)");
        return;
    }
    wxTheApp->CallOnInit();
    wxSetAssertHandler(ReportAssert);
    // wxApp's Pending and Dispatch work on the active loop; with no main loop running, one has to
    // be made and activated.
    m_loop = std::make_unique<wxGUIEventLoop>();
    m_active = std::make_unique<wxEventLoopActivator>(m_loop.get());
    m_started = true;
}

Toolkit::~Toolkit()
{
    if (m_started) {
        // The order counts: windows go while a loop can still carry out their deletion, the
        // activator before the loop it points to, the configuration before wxEntryCleanup. The
        // home folder goes last, since deleting the configuration can still write its file there.
        DestroyAllWindows();
        m_active.reset();
        m_loop.reset();
        ForgetConfig();
        wxEntryCleanup();
    }
    if (!g_home.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(g_home, ignored);
    }
}

void SetProblemReporter(std::function<void(const std::string&)> report)
{
    g_report = std::move(report);
}

void ReportProblem(const std::string& what)
{
    ++g_problems;
    g_report(what);
}

int ProblemCount()
{
    return g_problems;
}

void Pump()
{
    wxTheApp->ProcessPendingEvents();
    // Serves what is waiting, then events the handlers posted, then one idle pass. A request for
    // more idle time is not followed, so steady idle work cannot keep Pump from returning.
    while (wxTheApp->Pending()) {
        wxTheApp->Dispatch();
    }
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
}

bool PumpUntil(const std::function<bool()>& cond, int timeoutMs, std::chrono::microseconds pause)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        Pump();
        if (cond()) {
            return true;
        }
        // At the deadline the condition gets one more look. The wait may overrun timeoutMs by a
        // round of pumping and a pause.
        if (std::chrono::steady_clock::now() > end) {
            return cond();
        }
        std::this_thread::sleep_for(pause);
    }
}

void PumpFor(int ms)
{
    PumpUntil([] { return false; }, ms);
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
    // Set returns the former configuration object, or null, which delete accepts. Deleting a
    // wxFileConfig writes out its unsaved changes, and the next wxConfigBase::Get creates a fresh
    // one from the file.
    delete wxConfigBase::Set(nullptr);
}

std::string ConfigPath()
{
    return wxFileConfig::GetLocalFileName(wxTheApp->GetAppName()).utf8_string();
}

void WriteConfig(const std::string& contents)
{
    // Dropped before the write, since the old object's unsaved changes would otherwise land on top
    // of contents later.
    ForgetConfig();
    WriteFile(ConfigPath(), contents);
}

std::string ReadConfig()
{
    ForgetConfig();
    return ReadFile(ConfigPath());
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
    // Compares addresses without looking into window, so it may be asked about one already
    // deleted. A child window gives false.
    for (const wxWindow* w : wxTopLevelWindows) {
        if (w == window) {
            return true;
        }
    }
    return false;
}

void DestroyAllWindows()
{
    // Destroy just queues a top-level window for deletion, so the list stays whole during this
    // walk; the pumping below empties it.
    for (wxWindow* window : wxTopLevelWindows) {
        window->Destroy();
    }
    PumpUntil([] { return wxTopLevelWindows.empty(); }, 5000);
}

void Click(wxWindow* button)
{
    // The handler runs before Click returns: if it opens a modal dialog, Click comes back once
    // that has closed.
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->HandleWindowEvent(event);
}

void ChooseMenu(wxFrame* frame, const wxString& menu, const wxString& item)
{
    const int id = frame->GetMenuBar()->FindMenuItem(menu, item);
    if (id == wxNOT_FOUND) {
        ReportProblem("no menu command " + menu.utf8_string() + " > " + item.utf8_string());
        return;
    }
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(frame);
    frame->HandleWindowEvent(event);
}

void ClickCheckBox(wxCheckBox* box)
{
    // SetValue sends no event, so one is made by hand, after the change, for the handler to find
    // the new state in the box.
    box->SetValue(!box->GetValue());
    wxCommandEvent event(wxEVT_CHECKBOX, box->GetId());
    event.SetEventObject(box);
    event.SetInt(box->GetValue() ? 1 : 0);
    box->HandleWindowEvent(event);
}

void ChooseColour(wxColourPickerCtrl* picker, const wxColour& colour)
{
    picker->SetColour(colour);
    wxColourPickerEvent chosen(picker, picker->GetId(), picker->GetColour());
    picker->HandleWindowEvent(chosen);
}

void Type(wxTextCtrl* field, const char* text)
{
    for (const char* c = text; *c; ++c) {
        wxKeyEvent key(wxEVT_CHAR);
        key.m_keyCode = *c;
        key.m_uniChar = wxChar(*c);
        key.SetEventObject(field);
        key.SetId(field->GetId());
        // False means no handler kept the key, so the character is inserted as the control would
        // have done. Where a handler swallows letters, "1a2" leaves "12".
        if (!field->HandleWindowEvent(key)) {
            field->WriteText(wxString(wxChar(*c)));
        }
    }
}

std::optional<RgbPixels> ShownPixels(wxWindow* window)
{
    const wxRect shown = window->GetScreenRect();
    return ReadScreenPixels(gdk_x11_display_get_xdisplay(gdk_display_get_default()), shown.x, shown.y, shown.width,
                            shown.height);
}

bool ChoosePath(wxFileDialog* dialog, const wxString& path, int timeoutMs)
{
    dialog->SetPath(path);
    // The dialog may take the path later than the call, so it is asked again while events are
    // served.
    if (!PumpUntil([dialog, &path] { return dialog->GetPath() == path; }, timeoutMs)) {
        ReportProblem("the file dialog did not take the path " + path.utf8_string());
        return false;
    }
    return true;
}

bool GiveKeyboardFocus(wxWindow* topLevel)
{
    wxTopLevelWindow* window = dynamic_cast<wxTopLevelWindow*>(topLevel);
    if (!window) {
        ReportProblem("the keyboard focus goes to a top-level window only");
        return false;
    }
    // With no window manager, raising the window is what gives it the X
    // server's input focus.
    window->Raise();
    if (!PumpUntil([window] { return window->IsActive(); })) {
        ReportProblem("the window did not get the keyboard focus");
        return false;
    }
    return true;
}

namespace {

// Notes the release of a key other than a modifier, wherever it lands.
class KeyReleaseWatch : public wxEventFilter {
public:
    KeyReleaseWatch() { wxEvtHandler::AddFilter(this); }
    ~KeyReleaseWatch() override { wxEvtHandler::RemoveFilter(this); }

    int FilterEvent(wxEvent& event) override
    {
        if (event.GetEventType() == wxEVT_KEY_UP) {
            const int key = static_cast<wxKeyEvent&>(event).GetKeyCode();
            // After a capital, Shift's release may arrive during the next PressKey and would end
            // that wait too early.
            if (key != WXK_SHIFT && key != WXK_CONTROL && key != WXK_RAW_CONTROL && key != WXK_ALT &&
                key != WXK_WINDOWS_LEFT && key != WXK_WINDOWS_RIGHT) {
                released = true;
            }
        }
        return Event_Skip;
    }

    bool released = false;
};

}  // namespace

void SendKey(int key, int modifiers)
{
    wxUIActionSimulator keyboard;
    if (!keyboard.Char(key, modifiers)) {
        ReportProblem("the key " + std::to_string(key) + " could not be sent");
    }
}

bool PressKey(int key, int modifiers, int timeoutMs)
{
    // In place before the key is sent. The release follows the press, so once it is seen the press
    // has been through the toolkit as well.
    KeyReleaseWatch watch;
    SendKey(key, modifiers);
    if (!PumpUntil([&watch] { return watch.released; }, timeoutMs)) {
        ReportProblem("the toolkit never had the release of key " + std::to_string(key));
        return false;
    }
    return true;
}

bool TypeKeys(const char* text)
{
    for (const char* c = text; *c; ++c) {
        // 'A' is sent with Shift, 'a' and '1' without.
        const bool capital = *c >= 'A' && *c <= 'Z';
        if (!PressKey(*c, capital ? wxMOD_SHIFT : wxMOD_NONE)) {
            return false;
        }
    }
    return true;
}

std::vector<ColorPanel*> Rows(wxSizer* list)
{
    return SequenceRows(list);
}

std::vector<ColorPanel*> NormalRows(MainFrame* frame)
{
    return Rows(FrameAccess::ListNormal(frame));
}

std::vector<ColorPanel*> SwitchedRows(MainFrame* frame)
{
    return Rows(FrameAccess::ListSwitched(frame));
}

void SetRow(ColorPanel* row, const wxString& time, bool fade, const wxColour& colour)
{
    // Setting the text sends a text event, but the check box and picker change silently;
    // ClickCheckBox and ChooseColour run their handlers too.
    RowAccess::Time(row)->SetValue(time);
    RowAccess::Fade(row)->SetValue(fade);
    RowAccess::Picker(row)->SetColour(colour);
}

std::vector<std::uint8_t> ProgramImageOf(MainFrame* frame)
{
    std::vector<std::uint8_t> image;
    frame->BuildProgramImage(image);
    return image;
}

}  // namespace driver
