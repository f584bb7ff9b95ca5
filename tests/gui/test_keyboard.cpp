// The editor with the keyboard alone: real key events through the X server
// (XTest) reach the real window, where the native controls handle them as
// they handle the user's keys: the time fields, the menus' mnemonics, Tab.
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtk/gtk.h>
#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/clipbrd.h>
#include <wx/clrpicker.h>
#include <wx/dataobj.h>
#include <wx/menu.h>
#include <wx/scrolwin.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include "editor/time_field_filter.h"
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

// The user sees where the keyboard is: on a control of the window that is
// shown, drawn as focused, and inside the visible part of its sequence area.
testing::AssertionResult FocusShown(MainFrame* frame)
{
    wxWindow* focus = nullptr;
    for (const Stop& stop : TabStops(frame)) {
        if (HasFocus(stop.control)) {
            focus = stop.control;
        }
    }
    if (!focus) {
        return testing::AssertionFailure() << "the focus is on " << Focused(frame);
    }
    if (!focus->IsShownOnScreen() || !gtk_widget_has_visible_focus(focus->GetHandle())) {
        return testing::AssertionFailure() << Focused(frame) << " has the focus but does not show it";
    }
    for (wxWindow* area : {static_cast<wxWindow*>(FrameAccess::AreaNormal(frame)),
                           static_cast<wxWindow*>(FrameAccess::AreaSwitched(frame))}) {
        if (area->IsDescendant(focus) &&
            !wxRect(area->ClientToScreen(wxPoint(0, 0)), area->GetClientSize()).Contains(focus->GetScreenRect())) {
            return testing::AssertionFailure() << Focused(frame) << " has the focus out of view";
        }
    }
    return testing::AssertionSuccess();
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

// Save As answered with a path, as the user chooses it.
class SaveAs : public wxExpectModalBase<wxFileDialog> {
public:
    explicit SaveAs(std::string path) : m_path(std::move(path)) {}

protected:
    int OnInvoked(wxFileDialog* dialog) const override
    {
        return ChoosePath(dialog, wxString::FromUTF8(m_path)) ? wxID_OK : wxID_CANCEL;
    }

private:
    std::string m_path;
};

}  // namespace

// Shift is part of typing: "E" counts toward the seven typed characters
// like any other. Ctrl combinations are commands and pass the filter (select
// all).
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
}

// Every way text reaches the time field follows one rule: only time
// characters, at most seven of them, whether typed, composed (GTK's input
// method, Ctrl+Shift+U and the code), pasted, dropped or middle-clicked.
// Text the program sets is whole (the field starts with it).
TEST(Keyboard, EveryWayTextArrivesFollowsTheSameRule)
{
    // GTK's own input method, whatever the machine's default.
    g_object_set(gtk_settings_get_default(), "gtk-im-module", "gtk-im-context-simple", nullptr);
    MainFrame* frame = OpenWithRows(1, 0);
    wxTextCtrl* time = RowAccess::Time(NormalRows(frame).at(0));

    // A second window beside the main one, whose field the text is dragged
    // or middle-clicked from.
    wxFrame* other = new wxFrame(nullptr, wxID_ANY, wxT("Source"), wxPoint(frame->GetScreenRect().GetRight() + 40, 40),
                                 wxSize(300, 120));
    wxTextCtrl* source = new wxTextCtrl(other, wxID_ANY, wxEmptyString, wxPoint(10, 10), wxSize(260, -1));
    other->Show();
    ASSERT_TRUE(PumpUntil([other] { return other->IsShownOnScreen(); }));

    const auto paste = [](const char* text) {
        return [text] {
            ASSERT_TRUE(wxTheClipboard->Open());
            wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(text)));
            wxTheClipboard->Close();
            EXPECT_TRUE(PressKey('V', wxMOD_CONTROL));
        };
    };
    // Ctrl+Shift+U, the hexadecimal code, Space: the input method commits
    // the character.
    const auto compose = [](const char* hex) {
        return [hex] {
            EXPECT_TRUE(PressKey('U', wxMOD_CONTROL | wxMOD_SHIFT));
            EXPECT_TRUE(TypeKeys(hex));
            EXPECT_TRUE(PressKey(WXK_SPACE));
        };
    };
    const auto pick = [source](const char* text) {
        source->ChangeValue(wxString::FromUTF8(text));
        source->SelectAll();  // also the primary selection
        Pump();
        // Inside the text, which is left-aligned.
        return source->ClientToScreen(wxPoint(12, source->GetClientSize().GetHeight() / 2));
    };
    const auto drop = [&](const char* text) {
        return [&, text] {
            wxUIActionSimulator mouse;
            mouse.MouseMove(pick(text));
            mouse.MouseDown();
            Pump();
            const wxPoint target = time->GetScreenRect().GetPosition() + wxPoint(10, time->GetSize().y / 2);
            const wxPoint start = wxGetMousePosition();
            for (int step = 1; step <= 20; ++step) {
                mouse.MouseMove(start + (target - start) * step / 20);
                PumpFor(20);
            }
            mouse.MouseUp();
        };
    };
    const auto middleClick = [&](const char* text) {
        return [&, text] {
            pick(text);
            wxUIActionSimulator mouse;
            mouse.MouseMove(time->GetScreenRect().GetPosition() + wxPoint(10, time->GetSize().y / 2));
            mouse.MouseClick(wxMOUSE_BTN_MIDDLE);
        };
    };

    const struct {
        const char* name;
        const char* before;  // set by the program
        std::function<void()> insert;
        const char* after;
    } cases[] = {
        {"typed", "", [] { EXPECT_TRUE(TypeKeys("1.5")); }, "1.5"},
        {"typed beyond seven", "1234567", [] { EXPECT_TRUE(TypeKeys("8")); }, "1234567"},
        {"typed into the program's longer text", "8388.607", [] { EXPECT_TRUE(TypeKeys("1")); }, "8388.607"},
        {"typed letter", "1", [] { EXPECT_TRUE(TypeKeys("x")); }, "1"},
        {"composed digit", "1", compose("35"), "15"},
        {"composed e with circumflex", "1", compose("ea"), "1"},
        {"full-width digit one", "1", compose("ff11"), "1"},
        {"pasted time", "", paste("1.5"), "1.5"},
        {"pasted, cut at seven", "", paste("12345678.5"), "1234567"},
        {"pasted letters", "1", paste("abc"), "1"},
        {"pasted into a full field", "1234567", paste("8"), "1234567"},
        {"dropped, cut at seven", "", drop("12345678"), "1234567"},
        {"middle-clicked", "", middleClick("0,75"), "0,75"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(GiveKeyboardFocus(frame));
        FocusOn(time);
        SetTimeFieldText(time, wxString::FromUTF8(c.before));
        time->SetInsertionPointEnd();
        c.insert();
        // What arrives arrives at once (the clipboard and the selections are
        // this program's own); a drop waits for the pointer's last move.
        PumpUntil([&] { return time->GetValue() == wxString::FromUTF8(c.after); }, 2000);
        PumpFor(50);
        EXPECT_EQ(time->GetValue().utf8_string(), c.after) << c.name;
    }
}

// Text over a selection replaces it only when the field takes the text:
// GTK deletes the selection before the filter sees what comes, and a
// refused letter or paste puts it back, selected as it was, with nothing
// changed in the document. Taken text replaces it as usual.
TEST(Keyboard, ARefusedTextLeavesTheSelectionAsItWas)
{
    MainFrame* frame = OpenWithRows(1, 0);
    wxTextCtrl* time = RowAccess::Time(NormalRows(frame).at(0));
    const auto paste = [](const char* text) {
        ASSERT_TRUE(wxTheClipboard->Open());
        wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(text)));
        wxTheClipboard->Close();
        EXPECT_TRUE(PressKey('V', wxMOD_CONTROL));
    };
    const struct {
        const char* name;
        long from;  // the selection
        long to;
        std::function<void()> insert;
        const char* after;
        long selectedFrom;  // -1: no selection afterwards
        long selectedTo;
    } cases[] = {
        {"typed letter over all", 0, 3, [] { EXPECT_TRUE(TypeKeys("x")); }, "1.5", 0, 3},
        {"typed letter over a part", 1, 3, [] { EXPECT_TRUE(TypeKeys("q")); }, "1.5", 1, 3},
        {"pasted letters over all", 0, 3, [&] { paste("abc"); }, "1.5", 0, 3},
        {"typed digit over all", 0, 3, [] { EXPECT_TRUE(TypeKeys("7")); }, "7", -1, -1},
        {"pasted time over a part", 2, 3, [&] { paste("25"); }, "1.25", -1, -1},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(GiveKeyboardFocus(frame));
        FocusOn(time);
        SetTimeFieldText(time, wxT("1.5"));
        time->SetSelection(c.from, c.to);
        const long cursor = time->GetInsertionPoint();
        frame->SetModified(false);
        Pump();
        c.insert();
        PumpUntil([&] { return time->GetValue() == wxString::FromUTF8(c.after); }, 2000);
        PumpFor(50);
        EXPECT_EQ(time->GetValue().utf8_string(), c.after) << c.name;
        long from = -1;
        long to = -1;
        time->GetSelection(&from, &to);
        if (c.selectedFrom < 0) {
            EXPECT_EQ(from, to) << c.name;
        } else {
            EXPECT_EQ(from, c.selectedFrom) << c.name;
            EXPECT_EQ(to, c.selectedTo) << c.name;
            EXPECT_EQ(frame->GetTitle(), wxT("Halvet RGB Controller")) << c.name << ": nothing changed";
            EXPECT_EQ(time->GetInsertionPoint(), cursor) << c.name;
        }
    }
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

// Tab walks every control in the order the window shows them and comes
// round again; Shift+Tab goes back. After a Move, Tab follows the rows in
// their new order.
TEST(Keyboard, TabWalksEveryControlInScreenOrder)
{
    MainFrame* frame = OpenWithRows(2, 1);
    std::vector<Stop> stops = TabStops(frame);

    // The stops as listed are the window's reading order: each one stands
    // right of the one before on the same line, or on a line below it.
    for (std::size_t i = 1; i < stops.size(); ++i) {
        const wxRect before = stops[i - 1].control->GetScreenRect();
        const wxRect after = stops[i].control->GetScreenRect();
        const bool sameLine =
            std::abs(before.GetTop() + before.GetHeight() / 2 - after.GetTop() - after.GetHeight() / 2) < 8;
        EXPECT_TRUE(sameLine ? after.GetLeft() > before.GetRight() : after.GetTop() >= before.GetBottom())
            << stops[i - 1].name << " then " << stops[i].name;
    }

    FocusOn(stops[0].control);
    for (std::size_t i = 1; i <= stops.size(); ++i) {
        EXPECT_TRUE(PressKey(WXK_TAB));
        EXPECT_EQ(Focused(frame), stops[i % stops.size()].name);
    }
    EXPECT_TRUE(PressKey(WXK_TAB, wxMOD_SHIFT));
    EXPECT_EQ(Focused(frame), "Exit");

    // Space on the second row's Move button puts that row first.
    ColorPanel* second = NormalRows(frame).at(1);
    FocusOn(RowAccess::Move(second));
    EXPECT_TRUE(PressKey(WXK_SPACE));
    ASSERT_EQ(NormalRows(frame).at(0), second);
    EXPECT_TRUE(HasFocus(RowAccess::Move(second)));
    stops = TabStops(frame);
    FocusOn(stops[0].control);
    for (std::size_t i = 1; i < stops.size(); ++i) {
        EXPECT_TRUE(PressKey(WXK_TAB));
        EXPECT_EQ(Focused(frame), stops[i].name);
    }
}

// The whole round with Tab, Space, typing and Alt+F: two steps added and
// timed ("1,5" and "1234567E", the E refused by the limit), one faded off,
// moved, a third added and deleted, the program saved through Save As.
// The focus is on a shown control of the window after every key.
TEST(Keyboard, AloneAddsEditsMovesDeletesAndSaves)
{
    MainFrame* frame = OpenWithRows(0, 0);
    auto press = [frame](int key, int modifiers = wxMOD_NONE) {
        EXPECT_TRUE(PressKey(key, modifiers));
        EXPECT_TRUE(FocusShown(frame));
    };
    auto type = [frame](const char* text) {
        EXPECT_TRUE(TypeKeys(text));
        EXPECT_TRUE(FocusShown(frame));
    };
    auto tabTo = [frame, &press](const std::string& name, int modifiers = wxMOD_NONE) {
        for (int i = 0; i < 40 && Focused(frame) != name; ++i) {
            press(WXK_TAB, modifiers);
        }
        ASSERT_EQ(Focused(frame), name);
    };

    // The window opens with the focus on its first control.
    EXPECT_TRUE(PumpUntil([frame] { return HasFocus(FrameAccess::AddNormal(frame)); })) << Focused(frame);

    press(WXK_SPACE);  // Add: the new step's time has the focus, all selected
    EXPECT_EQ(Focused(frame), "normal row 1 time");
    type("1,5");
    tabTo("normal Add", wxMOD_SHIFT);
    press(WXK_SPACE);
    EXPECT_EQ(Focused(frame), "normal row 2 time");
    type("1234567E");
    press(WXK_TAB);
    EXPECT_EQ(Focused(frame), "normal row 2 fade");
    press(WXK_SPACE);  // fade off
    tabTo("normal row 2 Move", wxMOD_SHIFT);
    press(WXK_SPACE);  // the second step goes up: now first
    EXPECT_EQ(Focused(frame), "normal row 1 Move");

    tabTo("normal Add", wxMOD_SHIFT);
    press(WXK_SPACE);  // a third step, deleted again
    EXPECT_EQ(Focused(frame), "normal row 3 time");
    tabTo("normal row 3 Delete");
    press(WXK_SPACE);
    EXPECT_EQ(Focused(frame), "normal row 2 Delete");  // the row before it
    ASSERT_EQ(NormalRows(frame).size(), 2u);

    const std::string path = MakeTempDir("keyboard") + "/round.hlv";
    wxTEST_DIALOG(
        {
            MenuWatch menus(frame);
            SendKey('F', wxMOD_ALT);
            EXPECT_TRUE(PumpUntil([&menus] { return menus.open != nullptr; }));
            SendKey('A');  // Save &As
            EXPECT_TRUE(PumpUntil([frame] { return frame->GetTitle() == wxT("Halvet RGB Controller"); }));
        },
        SaveAs(path));
    EXPECT_TRUE(PumpUntil([frame] { return HasFocus(RowAccess::Delete(NormalRows(frame).at(1))); })) << Focused(frame);
    EXPECT_TRUE(FocusShown(frame));
    EXPECT_EQ(ReadFile(path),
              "<Halvet_RGB version=\"100\">\r\n"
              "\t<Normal>\r\n"
              "\t\t<Color ms=\"1234567000\" rgb=\"#000000\" fade=\"0\"/>\r\n"
              "\t\t<Color ms=\"1500\" rgb=\"#000000\" fade=\"1\"/>\r\n"
              "\t</Normal>\r\n"
              "\t<Input/>\r\n"
              "</Halvet_RGB>\r\n"
              "\r\n");
}
