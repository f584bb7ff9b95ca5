#pragma once
// Shared by the GUI tests: the real toolkit under an X server, a private
// HOME per process, toolkit asserts turned into test failures, and ways to
// reach the main window's controls and to wait on the event loop.

#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <wx/testing.h>

#include "app/main_frame.h"

class wxBitmapButton;
class wxButton;
class wxGauge;
class wxScrolledWindow;
class wxStaticText;
class ColorPanel;

namespace harness {

// Runs the toolkit's pending events and idle handlers once.
void Pump();
// Pumps until cond() holds or timeoutMs passes; returns cond().
bool PumpUntil(const std::function<bool()>& cond, int timeoutMs = 5000);
// Pumps for about this long (for things that must NOT happen).
void PumpFor(int ms);

// This process's private HOME (a temporary folder removed at exit).
std::string Home();
// A fresh empty folder below Home().
std::string MakeTempDir(const std::string& prefix);

// The configuration store: drop the toolkit's object so the next use reads
// the file again, and the file's path and contents.
void ForgetConfig();
std::string ConfigPath();
void WriteConfig(const std::string& contents);
std::string ReadConfig();  // flushes the toolkit's object first

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

// Builds and shows the main window as the application does at start-up.
MainFrame* OpenMainFrame();
// True while the frame has not been destroyed.
bool IsAlive(const wxWindow* window);
// Destroys a frame without asking anything and waits until it is gone.
void DestroyFrame(MainFrame* frame);

// Sends a click to a button as the user's click would arrive.
void Click(wxWindow* button);
// Chooses a menu command by its menu and item labels.
void ChooseMenu(MainFrame* frame, const wxString& menu, const wxString& item);

}  // namespace harness

// Reaches the main window's controls for the tests.
struct FrameParts : MainFrame {
    static wxGauge* Gauge(MainFrame* f) { return f->*(&FrameParts::m_gaugeMemory); }
    static wxScrolledWindow* AreaNormal(MainFrame* f) { return f->*(&FrameParts::m_areaNormal); }
    static wxScrolledWindow* AreaSwitched(MainFrame* f) { return f->*(&FrameParts::m_areaSwitched); }
    static wxBoxSizer* ListNormal(MainFrame* f) { return f->*(&FrameParts::m_listNormal); }
    static wxBoxSizer* ListSwitched(MainFrame* f) { return f->*(&FrameParts::m_listSwitched); }
    static wxStaticText* Filler(MainFrame* f) { return f->*(&FrameParts::m_fillerText); }
    static wxStaticText* LabelNormal(MainFrame* f) { return f->*(&FrameParts::m_labelNormal); }
    static wxStaticText* LabelSwitched(MainFrame* f) { return f->*(&FrameParts::m_labelSwitched); }
    static wxBitmapButton* AddNormal(MainFrame* f) { return f->*(&FrameParts::m_buttonAddNormal); }
    static wxBitmapButton* AddSwitched(MainFrame* f) { return f->*(&FrameParts::m_buttonAddSwitched); }
    static wxButton* Program(MainFrame* f) { return f->*(&FrameParts::m_buttonProgram); }
    static wxButton* Exit(MainFrame* f) { return f->*(&FrameParts::m_buttonExit); }
    static wxBoxSizer* PanelSizer(MainFrame* f) { return f->*(&FrameParts::m_panelSizer); }
};

// Reaches a colour step row's controls for the tests.
#include "editor/color_panel.h"
struct RowParts : ColorPanel {
    static wxBitmapButton* Move(ColorPanel* r) { return r->*(&RowParts::m_buttonMove); }
    static wxTextCtrl* Time(ColorPanel* r) { return r->*(&RowParts::m_textTime); }
    static wxCheckBox* Fade(ColorPanel* r) { return r->*(&RowParts::m_checkFade); }
    static wxColourPickerCtrl* Picker(ColorPanel* r) { return r->*(&RowParts::m_pickerColor); }
    static wxBitmapButton* Delete(ColorPanel* r) { return r->*(&RowParts::m_buttonDelete); }
};
