#pragma once
// Drives the real editor from the outside, for the GUI tests, the
// benchmarks and the screenshot tool alike: the toolkit started on a
// private HOME, the event loop pumped while waiting on a condition, clicks,
// menu commands and typing as the user's would arrive, the rows of a list.
// No test framework here: whatever the driver meets (a menu item that is
// not there, a toolkit assert) goes to the problem reporter, which the GUI
// tests turn into a test failure.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <wx/string.h>

#include "common/file_bytes.h"
#include "common/x11_pixels.h"

class wxCheckBox;
class wxColour;
class wxColourPickerCtrl;
class wxEventLoopActivator;
class wxFileDialog;
class wxFrame;
class wxGUIEventLoop;
class wxSizer;
class wxTextCtrl;
class wxWindow;
class ColorPanel;
class MainFrame;

namespace driver {

// The toolkit, started as the editor's main starts it but with a stub
// application object, on X11 unless told otherwise, and with a private HOME
// (the XDG folders below it) in a temporary folder that goes with
// everything in it. An event loop stays active while it lives, as in the
// running program: without one the toolkit's pumping skips GLib's own
// sources, which the file dialogs need. One per process.
class Toolkit {
public:
    // name: the temporary HOME's prefix, e.g. "halvet-gui". backend: the
    // GDK backend to run on, whatever GDK_BACKEND says; another than X11
    // only for a test of the editor on another display system.
    Toolkit(int& argc, char** argv, const std::string& name, const std::string& backend = "x11");
    ~Toolkit();
    Toolkit(const Toolkit&) = delete;
    Toolkit& operator=(const Toolkit&) = delete;

    // False when the toolkit could not start (no X server); already said why.
    bool Started() const { return m_started; }

private:
    bool m_started = false;
    std::unique_ptr<wxGUIEventLoop> m_loop;
    std::unique_ptr<wxEventLoopActivator> m_active;
};

// Where problems go; standard error until a program sets its own.
void SetProblemReporter(std::function<void(const std::string&)> report);
void ReportProblem(const std::string& what);
// How many problems were reported so far.
int ProblemCount();

// Runs the toolkit's pending events and idle handlers once.
void Pump();
// Pumps until cond() holds or timeoutMs passes, resting `pause` between
// rounds; returns cond().
bool PumpUntil(const std::function<bool()>& cond, int timeoutMs = 5000,
               std::chrono::microseconds pause = std::chrono::milliseconds(2));
// Pumps for about this long (for things that must NOT happen).
void PumpFor(int ms);

// This process's private HOME.
std::string Home();
// A fresh empty folder below Home().
std::string MakeTempDir(const std::string& prefix);

// The configuration store: drop the toolkit's object so the next use reads
// the file again, and the file's path and contents.
void ForgetConfig();
std::string ConfigPath();
void WriteConfig(const std::string& contents);
std::string ReadConfig();  // writes the toolkit's object out first

// Builds and shows the main window as the application does at start-up,
// and waits until it is on screen.
MainFrame* OpenMainFrame();
// True while the top-level window has not been destroyed.
bool IsAlive(const wxWindow* window);
// Destroys every top-level window and waits until they are gone.
void DestroyAllWindows();

// A click on a button, as the user's click arrives.
void Click(wxWindow* button);
// A menu command, chosen by its menu's and its item's labels.
void ChooseMenu(wxFrame* frame, const wxString& menu, const wxString& item);
// A click on a check box: it changes and says so.
void ClickCheckBox(wxCheckBox* box);
// A colour chosen in a picker's dialog: it changes and says so.
void ChooseColour(wxColourPickerCtrl* picker, const wxColour& colour);
// Typed characters as the toolkit delivers them to a text field: each char
// event goes to the field's handlers first, and a key none of them takes
// reaches the text as GTK inserts a typed character, through the field's
// own filters.
void Type(wxTextCtrl* field, const char* text);

// Chooses a path in a shown file dialog as the user would, and waits until
// GTK's own dialog has taken it (it does so in its own time); false when it
// had not within timeoutMs.
bool ChoosePath(wxFileDialog* dialog, const wxString& path, int timeoutMs = 5000);

// What the screen shows of a window now, read back from the X server on
// the toolkit's own connection: only what was really drawn counts. Nothing
// when it cannot be read.
std::optional<RgbPixels> ShownPixels(wxWindow* window);

// The keyboard as the user's: real key events through the X server (XTest),
// delivered to whatever has the focus and handled by the native controls
// themselves (the text fields, the menus' mnemonics, Tab). A window gets
// them only while it has the keyboard focus: GiveKeyboardFocus first.
bool GiveKeyboardFocus(wxWindow* topLevel);
// Presses and releases a key with the modifiers (wxMOD_SHIFT, ...) held,
// and returns once the toolkit has had the release; false when it had not
// within timeoutMs. A key that an open menu takes never reaches the
// toolkit's windows: SendKey it and wait for what it does.
bool PressKey(int key, int modifiers = 0, int timeoutMs = 2000);
void SendKey(int key, int modifiers = 0);
// PressKey for each character, capitals with Shift.
bool TypeKeys(const char* text);

// The rows of a sequence list, in list order (the heading row is none).
std::vector<ColorPanel*> Rows(wxSizer* list);
std::vector<ColorPanel*> NormalRows(MainFrame* frame);
std::vector<ColorPanel*> SwitchedRows(MainFrame* frame);
// Fills a row in as the user leaves it: the time typed, the fade box and
// the colour set.
void SetRow(ColorPanel* row, const wxString& time, bool fade, const wxColour& colour);
// The program image the window would send now.
std::vector<std::uint8_t> ProgramImageOf(MainFrame* frame);

}  // namespace driver
