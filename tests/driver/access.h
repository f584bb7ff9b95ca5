/*
 * Lets test code get at controls and state that the window classes keep protected. Each struct
 * derives from a window class only to gain access: its static functions take a pointer to the real
 * window, so no object of the struct is needed. They read the member anew at each call and cache
 * nothing, so a caller sees what the window holds at that moment.
 */
#pragma once
// Reaches the protected controls of the real windows from outside, through
// pointers to members, with no door for tests in the product.

#include <wx/button.h>

#include "app/main_frame.h"
#include "editor/color_panel.h"
#include "programmer/screen_programmer.h"
#include "programmer/screen_programmer_dialog.h"
#include "programmer/screen_programmer_thread.h"

// Declarations are enough here, since these types are only passed on as pointers; a caller that
// uses such a control includes its wx header itself.
class wxBitmapButton;
class wxCheckBox;
class wxColourPickerCtrl;
class wxGauge;
class wxScrolledWindow;
class wxStaticText;
class wxTextCtrl;

namespace driver {

// The main window's controls.
struct FrameAccess : MainFrame {
    // The member must be named through FrameAccess, as C++ refuses a derived class
    // &MainFrame::m_gaugeMemory for a protected member. The resulting pointer to member still
    // belongs to the base class, so it applies to a plain MainFrame without a cast.
    static wxGauge* Gauge(MainFrame* f) { return f->*(&FrameAccess::m_gaugeMemory); }
    static wxScrolledWindow* AreaNormal(MainFrame* f) { return f->*(&FrameAccess::m_areaNormal); }
    static wxScrolledWindow* AreaSwitched(MainFrame* f) { return f->*(&FrameAccess::m_areaSwitched); }
    static wxBoxSizer* ListNormal(MainFrame* f) { return f->*(&FrameAccess::m_listNormal); }
    static wxBoxSizer* ListSwitched(MainFrame* f) { return f->*(&FrameAccess::m_listSwitched); }
    static wxStaticText* Filler(MainFrame* f) { return f->*(&FrameAccess::m_fillerText); }
    static wxStaticText* LabelNormal(MainFrame* f) { return f->*(&FrameAccess::m_labelNormal); }
    static wxStaticText* LabelSwitched(MainFrame* f) { return f->*(&FrameAccess::m_labelSwitched); }
    static wxBitmapButton* AddNormal(MainFrame* f) { return f->*(&FrameAccess::m_buttonAddNormal); }
    static wxBitmapButton* AddSwitched(MainFrame* f) { return f->*(&FrameAccess::m_buttonAddSwitched); }
    static wxButton* Program(MainFrame* f) { return f->*(&FrameAccess::m_buttonProgram); }
    static wxButton* Exit(MainFrame* f) { return f->*(&FrameAccess::m_buttonExit); }
};

// A colour step row's controls.
struct RowAccess : ColorPanel {
    static wxBitmapButton* Move(ColorPanel* r) { return r->*(&RowAccess::m_buttonMove); }
    static wxTextCtrl* Time(ColorPanel* r) { return r->*(&RowAccess::m_textTime); }
    static wxCheckBox* Fade(ColorPanel* r) { return r->*(&RowAccess::m_checkFade); }
    static wxColourPickerCtrl* Picker(ColorPanel* r) { return r->*(&RowAccess::m_pickerColor); }
    static wxBitmapButton* Delete(ColorPanel* r) { return r->*(&RowAccess::m_buttonDelete); }
};

// The screen programmer dialog's controls.
struct DialogAccess : ScreenProgrammerDialog {
    static wxStaticText* Status(ScreenProgrammerDialog* d) { return d->*(&DialogAccess::m_statusText); }
    static wxStaticText* Reason(ScreenProgrammerDialog* d) { return d->*(&DialogAccess::m_reasonText); }
    static wxGauge* Gauge(ScreenProgrammerDialog* d) { return d->*(&DialogAccess::m_gauge); }
    static ScreenProgrammer* Screen(ScreenProgrammerDialog* d) { return d->*(&DialogAccess::m_screen); }
    static wxButton* StartStop(ScreenProgrammerDialog* d) { return d->*(&DialogAccess::m_buttonStartStop); }
    // Found by its window id rather than through a member; null when the dialog has no such window
    // or it is not a wxButton.
    static wxButton* Exit(ScreenProgrammerDialog* d) { return dynamic_cast<wxButton*>(d->FindWindow(wxID_OK)); }
    // get() only lends the thread: the dialog's smart pointer keeps ownership, and the result is
    // null while that is empty.
    static ScreenProgrammerThread* Thread(ScreenProgrammerDialog* d) { return (d->*(&DialogAccess::m_thread)).get(); }
    // The line under the status, as a failed transfer sets it.
    static void ShowReason(ScreenProgrammerDialog* d, const wxString& reason)
    {
        (d->*(&DialogAccess::ShowFailureReason))(reason);
    }
};

// The flashing panel's picture, which only the transmitter changes.
struct PanelAccess : ScreenProgrammer {
    // A reference to the panel's own atomic, not a copy, so each load sees the current value; it
    // must not outlive the panel.
    static std::atomic<bool>& Inverted(ScreenProgrammer* p) { return p->*(&PanelAccess::m_inverted); }
};

}  // namespace driver
