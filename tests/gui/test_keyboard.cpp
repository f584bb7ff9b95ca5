// The editor with the keyboard: real key events through the X server
// (XTest) reach the real window, where the native controls handle them as
// they handle the user's keys: the time fields, the menus' mnemonics.
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/clipbrd.h>
#include <wx/clrpicker.h>
#include <wx/dataobj.h>
#include <wx/menu.h>
#include <wx/textctrl.h>

#include "harness.h"

using namespace driver;

namespace {

// A control the keyboard stops on, named for the messages.
struct Stop {
    wxWindow* control;
    std::string name;
};

// Every control Tab reaches, in the order the window shows them: each
// sequence's Add button with its rows below it, then Program and Exit.
std::vector<Stop> TabStops(MainFrame* frame)
{
    std::vector<Stop> stops;
    auto addRows = [&stops](const std::vector<ColorPanel*>& rows, const std::string& sequence) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const std::string row = sequence + " row " + std::to_string(i + 1) + " ";
            stops.push_back({RowAccess::Move(rows[i]), row + "Move"});
            stops.push_back({RowAccess::Time(rows[i]), row + "time"});
            stops.push_back({RowAccess::Fade(rows[i]), row + "fade"});
            stops.push_back({RowAccess::Picker(rows[i])->GetPickerCtrl(), row + "colour"});
            stops.push_back({RowAccess::Delete(rows[i]), row + "Delete"});
        }
    };
    stops.push_back({FrameAccess::AddNormal(frame), "normal Add"});
    addRows(NormalRows(frame), "normal");
    stops.push_back({FrameAccess::AddSwitched(frame), "switched Add"});
    addRows(SwitchedRows(frame), "switched");
    stops.push_back({FrameAccess::Program(frame), "Program"});
    stops.push_back({FrameAccess::Exit(frame), "Exit"});
    return stops;
}

bool HasFocus(wxWindow* control)
{
    return gtk_widget_has_focus(control->GetHandle());
}

// The control that has the keyboard focus, by name.
std::string Focused(MainFrame* frame)
{
    for (const Stop& stop : TabStops(frame)) {
        if (HasFocus(stop.control)) {
            return stop.name;
        }
    }
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(frame->GetHandle()));
    return focus ? std::string("a ") + G_OBJECT_TYPE_NAME(focus) : std::string("nothing");
}

// Opens the window, adds rows with clicks, and gives it the keyboard.
MainFrame* OpenWithRows(int normal, int switched)
{
    MainFrame* frame = OpenMainFrame();
    for (int i = 0; i < normal; ++i) {
        Click(FrameAccess::AddNormal(frame));
    }
    for (int i = 0; i < switched; ++i) {
        Click(FrameAccess::AddSwitched(frame));
    }
    EXPECT_TRUE(GiveKeyboardFocus(frame));
    return frame;
}

void FocusOn(wxWindow* control)
{
    control->SetFocus();
    EXPECT_TRUE(PumpUntil([control] { return HasFocus(control); }));
}

// Which menu of the bar is open, from the window's menu events.
class MenuWatch {
public:
    explicit MenuWatch(wxFrame* frame) : m_frame(frame)
    {
        m_frame->Bind(wxEVT_MENU_OPEN, &MenuWatch::OnOpen, this);
        m_frame->Bind(wxEVT_MENU_CLOSE, &MenuWatch::OnClose, this);
    }
    ~MenuWatch()
    {
        m_frame->Unbind(wxEVT_MENU_OPEN, &MenuWatch::OnOpen, this);
        m_frame->Unbind(wxEVT_MENU_CLOSE, &MenuWatch::OnClose, this);
    }

    wxMenu* open = nullptr;

private:
    void OnOpen(wxMenuEvent& event)
    {
        open = event.GetMenu();
        event.Skip();
    }
    void OnClose(wxMenuEvent& event)
    {
        open = nullptr;
        event.Skip();
    }

    wxFrame* m_frame;
};

}  // namespace

// Shift is part of typing: "E" counts toward the seven typed characters
// like any other. Ctrl combinations are commands and pass the filter (select
// all), and a paste is not limited.
TEST(Keyboard, TypingLimitHoldsForShiftedCharacters)
{
    MainFrame* frame = OpenWithRows(1, 0);
    wxTextCtrl* time = RowAccess::Time(NormalRows(frame).at(0));
    FocusOn(time);
    const struct {
        const char* typed;
        const char* shown;
    } cases[] = {{"1234567E", "1234567"}, {"12345E67", "12345E6"}, {"1,5E3", "1,5E3"}, {"a1b2", "12"}};
    for (const auto& c : cases) {
        time->Clear();
        EXPECT_TRUE(TypeKeys(c.typed));
        EXPECT_EQ(time->GetValue(), wxString::FromUTF8(c.shown)) << "typed " << c.typed;
    }

    // The field is full; Ctrl+A selects all of it and the next key replaces it.
    EXPECT_TRUE(PressKey('A', wxMOD_CONTROL));
    EXPECT_TRUE(TypeKeys("9"));
    EXPECT_EQ(time->GetValue(), wxT("9"));

    // Pasted text comes in whole, however long.
    ASSERT_TRUE(wxTheClipboard->Open());
    wxTheClipboard->SetData(new wxTextDataObject(wxT("12345678.5")));
    wxTheClipboard->Close();
    time->Clear();
    EXPECT_TRUE(PressKey('V', wxMOD_CONTROL));
    EXPECT_TRUE(PumpUntil([time] { return time->GetValue() == wxT("12345678.5"); })) << time->GetValue();
}

// Alt+F and Alt+H open their menus whatever control has the focus, the
// time field included, and the focus comes back when the menu closes; the
// field still refuses the letters themselves.
TEST(Keyboard, MenusOpenByTheirMnemonicsFromEveryControl)
{
    MainFrame* frame = OpenWithRows(1, 0);
    ColorPanel* row = NormalRows(frame).at(0);
    wxMenu* file = frame->GetMenuBar()->GetMenu(0);
    wxMenu* help = frame->GetMenuBar()->GetMenu(1);
    MenuWatch menus(frame);
    const struct {
        wxWindow* control;
        int letter;
        wxMenu* menu;
    } cases[] = {
        {RowAccess::Time(row), 'F', file},          {RowAccess::Time(row), 'H', help},
        {RowAccess::Fade(row), 'F', file},          {RowAccess::Picker(row)->GetPickerCtrl(), 'H', help},
        {FrameAccess::AddNormal(frame), 'F', file}, {FrameAccess::Program(frame), 'H', help},
    };
    for (const auto& c : cases) {
        FocusOn(c.control);
        const std::string where = Focused(frame);
        SendKey(c.letter, wxMOD_ALT);
        EXPECT_TRUE(PumpUntil([&] { return menus.open == c.menu; })) << "Alt+" << char(c.letter) << " in " << where;
        SendKey(WXK_ESCAPE);
        EXPECT_TRUE(PumpUntil([&] { return menus.open == nullptr && HasFocus(c.control); })) << where;
    }

    wxTextCtrl* time = RowAccess::Time(row);
    FocusOn(time);
    time->SetValue(wxT("2"));
    time->SetInsertionPointEnd();
    EXPECT_TRUE(TypeKeys("fhF"));
    EXPECT_EQ(time->GetValue(), wxT("2"));
}
