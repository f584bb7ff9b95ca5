// Editing the two sequences in the real main window: rows, lists, the
// modified flag in the title and the memory gauge, what the controls tell
// the user, and where the keyboard focus goes.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include <wx/bmpbuttn.h>
#include <wx/checkbox.h>
#include <wx/clrpicker.h>
#include <wx/colour.h>
#include <wx/gauge.h>
#include <wx/gdicmn.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

#include "editor/color_label_base.h"
#include "editor/colour_text.h"
#include "editor/row_step.h"
#include "editor/time_field_filter.h"
#include "harness.h"
#include "programmer/program_image.h"
#include "project/project_file.h"

using namespace driver;

namespace {

bool Starred(MainFrame* f)
{
    return f->GetTitle() == wxT("Halvet RGB Controller*");
}

// What GTK holds for a control: its accessible name and description (what
// a screen reader says), its tooltip, its error style, the focus.
std::string AccessibleName(wxWindow* control)
{
    const char* name = atk_object_get_name(gtk_widget_get_accessible(control->GetHandle()));
    return name ? name : "";
}

std::string AccessibleDescription(wxWindow* control)
{
    const char* text = atk_object_get_description(gtk_widget_get_accessible(control->GetHandle()));
    return text ? text : "";
}

std::string Tooltip(wxWindow* control)
{
    gchar* text = gtk_widget_get_tooltip_text(control->GetHandle());
    const std::string tooltip = text ? text : "";
    g_free(text);
    return tooltip;
}

bool HasErrorStyle(wxWindow* control)
{
    return gtk_style_context_has_class(gtk_widget_get_style_context(control->GetHandle()), "error");
}

// The control the window's keyboard focus is on.
bool IsFocus(wxWindow* control)
{
    return gtk_widget_is_focus(control->GetHandle());
}

// The whole row within the visible part of its sequence area.
bool InView(ColorPanel* row)
{
    wxScrolledWindow* area = dynamic_cast<wxScrolledWindow*>(row->GetParent());
    const wxRect shown(area->ClientToScreen(wxPoint(0, 0)), area->GetClientSize());
    return shown.Contains(row->GetScreenRect());
}

// The relative luminance of a pixel (sRGB, as the contrast guidelines for
// the web define it), and the contrast of two: 1 (none) to 21.
double Luminance(const RgbPixels& pixels, int x, int y)
{
    const std::uint8_t* rgb = &pixels.rgb[3 * (std::size_t(y) * pixels.width + x)];
    double sum = 0;
    const double weights[3] = {0.2126, 0.7152, 0.0722};
    for (int i = 0; i < 3; ++i) {
        const double c = rgb[i] / 255.0;
        sum += weights[i] * (c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    }
    return sum;
}

double Contrast(double a, double b)
{
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// A time field as the screen shows it: its background left of the
// right-aligned text, how much redder than green and blue that is, and the
// contrast of the text against it.
struct FieldLook {
    int redness = 0;
    double textContrast = 0;
};

std::optional<FieldLook> LookOf(wxTextCtrl* field)
{
    const std::optional<RgbPixels> pixels = ShownPixels(field);
    if (!pixels) {
        return std::nullopt;
    }
    const int y = pixels->height / 2;
    const std::uint8_t* background = &pixels->rgb[3 * (std::size_t(y) * pixels->width + 8)];
    FieldLook look;
    look.redness = int(background[0]) - std::max(int(background[1]), int(background[2]));
    const double backgroundLuminance = Luminance(*pixels, 8, y);
    for (int row = 4; row < pixels->height - 4; ++row) {
        for (int x = pixels->width / 2; x < pixels->width - 4; ++x) {
            look.textContrast = std::max(look.textContrast, Contrast(Luminance(*pixels, x, row), backgroundLuminance));
        }
    }
    return look;
}

std::vector<std::uint8_t> Encode(const std::vector<ColorStep>& normal, const std::vector<ColorStep>& switched)
{
    std::vector<std::uint8_t> image;
    EncodeProgramImage(normal, switched, image);
    return image;
}

}  // namespace

TEST(Add, ShowsAreaWithHeadingAndADefaultRow)
{
    MainFrame* frame = OpenMainFrame();
    Click(FrameAccess::AddNormal(frame));

    EXPECT_TRUE(FrameAccess::AreaNormal(frame)->IsShown());
    EXPECT_FALSE(FrameAccess::AreaSwitched(frame)->IsShown());
    EXPECT_FALSE(FrameAccess::Filler(frame)->IsShown());
    wxSizer* list = FrameAccess::ListNormal(frame);
    ASSERT_EQ(list->GetItemCount(), 2u);
    EXPECT_NE(dynamic_cast<ColorLabelBase*>(list->GetItem(size_t(0))->GetWindow()), nullptr);
    ColorPanel* row = NormalRows(frame).at(0);
    EXPECT_EQ(RowAccess::Time(row)->GetValue(), wxT("1"));
    EXPECT_TRUE(RowAccess::Fade(row)->GetValue());
    EXPECT_EQ(RowAccess::Picker(row)->GetColour(), *wxBLACK);
    EXPECT_EQ(row->GetSize().GetHeight(), 50);
    EXPECT_GE(row->GetSize().GetWidth(), 290);
    EXPECT_EQ(FrameAccess::Gauge(frame)->GetValue(), 14);
    EXPECT_TRUE(Starred(frame));
    EXPECT_EQ(row->GetStep(), (ColorStep{1000, true, 0, 0, 0}));
}

TEST(Add, SwitchedSequenceGetsItsOwnArea)
{
    MainFrame* frame = OpenMainFrame();
    Click(FrameAccess::AddSwitched(frame));
    Click(FrameAccess::AddSwitched(frame));
    EXPECT_FALSE(FrameAccess::AreaNormal(frame)->IsShown());
    EXPECT_TRUE(FrameAccess::AreaSwitched(frame)->IsShown());
    EXPECT_EQ(SwitchedRows(frame).size(), 2u);
    EXPECT_EQ(FrameAccess::Gauge(frame)->GetValue(), 20);
    // Both areas shown share the free height.
    Click(FrameAccess::AddNormal(frame));
    Pump();
    EXPECT_TRUE(FrameAccess::AreaNormal(frame)->IsShown());
    EXPECT_NEAR(FrameAccess::AreaNormal(frame)->GetSize().GetHeight(),
                FrameAccess::AreaSwitched(frame)->GetSize().GetHeight(), 1);
}

// The gauge's tooltip tells the bytes, and when the image is too big to send.
TEST(Add, BeyondDeviceMemoryKeepsTheGaugeFull)
{
    MainFrame* frame = OpenMainFrame();
    wxGauge* gauge = FrameAccess::Gauge(frame);
    EXPECT_EQ(Tooltip(gauge), "0 of 128 bytes");
    Click(FrameAccess::AddNormal(frame));
    EXPECT_EQ(Tooltip(gauge), "14 of 128 bytes");
    for (int i = 1; i < 20; ++i) {
        Click(FrameAccess::AddNormal(frame));
    }
    EXPECT_EQ(gauge->GetValue(), 128);
    EXPECT_EQ(Tooltip(gauge), "128 of 128 bytes");
    Click(FrameAccess::AddSwitched(frame));
    EXPECT_EQ(Tooltip(gauge), "134 of 128 bytes: too big to send; remove steps to program");
    Click(FrameAccess::AddSwitched(frame));
    EXPECT_EQ(gauge->GetValue(), 128);
    EXPECT_EQ(ProgramImageOf(frame).size(), 140u);
    EXPECT_EQ(Tooltip(gauge), "140 of 128 bytes: too big to send; remove steps to program");
    Click(RowAccess::Delete(SwitchedRows(frame).at(0)));
    Click(RowAccess::Delete(SwitchedRows(frame).at(0)));
    EXPECT_EQ(Tooltip(gauge), "128 of 128 bytes");
}

// The rows Open builds hold a file's step as the one conversion shared with
// halvet-image gives it (its rules are in the core's and the tool's tables);
// a time text set by the program is shown whole, even beyond the typing limit,
// and reads back as the time it was built with.
TEST(Row, BuiltFromAFileStepHoldsWhatTheConversionGives)
{
    struct {
        FileStep file;
        const char* shown;
        ColorStep step;
    } cases[] = {{{1500, true, "#CD1313"}, "1.5", {1500, true, 0xCD, 0x13, 0x13}},
                 {{4294967295u, false, "red"}, "4294967.295", {4294967295u, false, 0xFF, 0x00, 0x00}},
                 {{8388607, true, "nocolour"}, "8388.607", {8388607, true, 0x00, 0x00, 0x00}}};
    MainFrame* frame = OpenMainFrame();
    for (const auto& c : cases) {
        ColorPanel* row = new ColorPanel(FrameAccess::AreaNormal(frame), c.file.colour, c.file.timeMs, c.file.fade);
        FrameAccess::ListNormal(frame)->Add(row, 0, wxEXPAND, 0);
        EXPECT_EQ(RowAccess::Time(row)->GetValue(), wxString::FromUTF8(c.shown)) << c.shown;
        EXPECT_EQ(row->GetStep(), c.step) << c.shown;
        EXPECT_EQ(RowStepFromFile(c.file), c.step) << c.shown;
    }
}

// The toolkit's colour database keeps its names to itself. An explicit
// instantiation may name a private member, and this one hands it out.
struct ColourMapOf {
    using Member = wxStringToColourHashMap* wxColourDatabase::*;
    friend Member ColourMapMember(ColourMapOf);
};
template <ColourMapOf::Member member>
struct HandOutColourMap {
    friend ColourMapOf::Member ColourMapMember(ColourMapOf) { return member; }
};
template struct HandOutColourMap<&wxColourDatabase::m_map>;

// The core's colour names are the toolkit's, name for name, and each reads
// as the colour the toolkit gives that name (GTK's own where GTK knows the
// name, the database's otherwise): a file's colour names show as they did
// when the rows read them through the toolkit, in any letter case and with
// "gray" for "grey".
TEST(Row, ColourNamesAreTheToolkitsNameForName)
{
    wxTheColourDatabase->Find(wxT("BLACK"));  // fills the database
    wxStringToColourHashMap* names = wxTheColourDatabase->*ColourMapMember(ColourMapOf());
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(names->size(), kNamedColourCount);
    const auto expectRead = [](const wxString& name) {
        const wxColour toolkit(name);
        ASSERT_TRUE(toolkit.IsOk()) << name.utf8_string();
        EXPECT_EQ(ReadColourText(name.utf8_string()), (RgbColour{toolkit.Red(), toolkit.Green(), toolkit.Blue()}))
            << name.utf8_string();
    };
    for (const auto& [name, colour] : *names) {
        expectRead(name);
        expectRead(name.Lower());
        wxString gray = name;
        if (gray.Replace(wxT("GREY"), wxT("GRAY")) != 0) {
            expectRead(gray);
        }
    }
    for (std::size_t i = 0; i < kNamedColourCount; ++i) {
        EXPECT_EQ(names->count(wxString::FromUTF8(kNamedColours[i].name)), 1u) << kNamedColours[i].name;
    }
}

TEST(Row, ReadsTheTypedTimeAndKeepsShowingIt)
{
    MainFrame* frame = OpenMainFrame();
    Click(FrameAccess::AddNormal(frame));
    ColorPanel* row = NormalRows(frame).at(0);
    const struct {
        const char* text;
        std::uint32_t timeMs;
    } cases[] = {{"2.9999", 2999}, {"1,5", 1500}};
    for (const auto& c : cases) {
        RowAccess::Time(row)->SetValue(wxString::FromUTF8(c.text));
        EXPECT_EQ(row->GetStep().timeMs, c.timeMs) << c.text;
        // The field keeps showing what was typed, whatever it reads as.
        EXPECT_EQ(RowAccess::Time(row)->GetValue(), wxString::FromUTF8(c.text));
    }
}

TEST(Move, FirstGoesLastOthersGoUpOne)
{
    MainFrame* frame = OpenMainFrame();
    for (int i = 0; i < 3; ++i) {
        Click(FrameAccess::AddNormal(frame));
    }
    std::vector<ColorPanel*> rows = NormalRows(frame);
    SetRow(rows[0], "1", true, wxColour(1, 0, 0));
    SetRow(rows[1], "2", true, wxColour(2, 0, 0));
    SetRow(rows[2], "3", true, wxColour(3, 0, 0));
    const int gauge = FrameAccess::Gauge(frame)->GetValue();

    Click(RowAccess::Move(rows[0]));  // first -> last: B C A
    EXPECT_EQ(NormalRows(frame), (std::vector<ColorPanel*>{rows[1], rows[2], rows[0]}));
    Click(RowAccess::Move(rows[2]));  // middle up one: C B A
    EXPECT_EQ(NormalRows(frame), (std::vector<ColorPanel*>{rows[2], rows[1], rows[0]}));
    EXPECT_EQ(FrameAccess::Gauge(frame)->GetValue(), gauge);
    EXPECT_TRUE(Starred(frame));

    // The image follows the new order.
    std::vector<std::uint8_t> expected;
    EncodeProgramImage({rows[2]->GetStep(), rows[1]->GetStep(), rows[0]->GetStep()}, {}, expected);
    EXPECT_EQ(ProgramImageOf(frame), expected);
    EXPECT_EQ(ProgramImageOf(frame)[9], 3);  // red of the first record
}

TEST(Move, OnlyStepKeepsOrderButMarksChanged)
{
    MainFrame* frame = OpenMainFrame();
    Click(FrameAccess::AddSwitched(frame));
    ColorPanel* row = SwitchedRows(frame).at(0);
    frame->SetModified(false);
    Click(RowAccess::Move(row));
    EXPECT_EQ(SwitchedRows(frame), std::vector<ColorPanel*>{row});
    EXPECT_TRUE(Starred(frame));
}

TEST(Delete, LastStepOfOneListKeepsTheOtherAndTheStar)
{
    MainFrame* frame = OpenMainFrame();
    Click(FrameAccess::AddNormal(frame));
    Click(FrameAccess::AddSwitched(frame));
    frame->SetModified(false);
    ColorPanel* row = NormalRows(frame).at(0);
    wxWeakRef<ColorPanel> gone(row);
    Click(RowAccess::Delete(row));
    // The list no longer holds it at once; the object goes after the event.
    EXPECT_TRUE(NormalRows(frame).empty());
    EXPECT_FALSE(FrameAccess::AreaNormal(frame)->IsShown());
    EXPECT_TRUE(FrameAccess::AreaSwitched(frame)->IsShown());
    EXPECT_FALSE(FrameAccess::Filler(frame)->IsShown());
    EXPECT_EQ(FrameAccess::Gauge(frame)->GetValue(), 14);
    EXPECT_TRUE(Starred(frame));
    EXPECT_TRUE(PumpUntil([&gone] { return !gone; }));
}

TEST(Delete, LastStepOfBothListsLeavesAnUnchangedEmptyDocument)
{
    MainFrame* frame = OpenMainFrame();
    Click(FrameAccess::AddNormal(frame));
    Click(FrameAccess::AddNormal(frame));
    Click(FrameAccess::AddSwitched(frame));
    for (ColorPanel* row : NormalRows(frame)) {
        Click(RowAccess::Delete(row));
    }
    Click(RowAccess::Delete(SwitchedRows(frame).at(0)));
    EXPECT_FALSE(Starred(frame));
    EXPECT_EQ(FrameAccess::Gauge(frame)->GetValue(), 0);
    EXPECT_TRUE(FrameAccess::Filler(frame)->IsShown());
    EXPECT_FALSE(FrameAccess::AreaNormal(frame)->IsShown());
    EXPECT_FALSE(FrameAccess::AreaSwitched(frame)->IsShown());
    Pump();
    // Each list is back to its heading row alone.
    EXPECT_EQ(FrameAccess::ListNormal(frame)->GetItemCount(), 1u);
    EXPECT_EQ(FrameAccess::ListSwitched(frame)->GetItemCount(), 1u);
}

TEST(Edit, TimeFadeAndColourMarkChangedWithoutMovingTheGauge)
{
    MainFrame* frame = OpenMainFrame();
    Click(FrameAccess::AddNormal(frame));
    ColorPanel* row = NormalRows(frame).at(0);
    const int gauge = FrameAccess::Gauge(frame)->GetValue();

    frame->SetModified(false);
    RowAccess::Time(row)->SetValue(wxT("2.5"));
    EXPECT_TRUE(Starred(frame));

    frame->SetModified(false);
    ClickCheckBox(RowAccess::Fade(row));
    EXPECT_TRUE(Starred(frame));

    frame->SetModified(false);
    ChooseColour(RowAccess::Picker(row), wxColour(0x12, 0x34, 0x56));
    EXPECT_TRUE(Starred(frame));

    EXPECT_EQ(FrameAccess::Gauge(frame)->GetValue(), gauge);
    EXPECT_EQ(row->GetStep(), (ColorStep{2500, false, 0x12, 0x34, 0x56}));
}

TEST(Image, IsBothListsInOrderNormalFirst)
{
    MainFrame* frame = OpenMainFrame();
    EXPECT_EQ(ProgramImageOf(frame), Encode({}, {}));

    Click(FrameAccess::AddSwitched(frame));
    Click(FrameAccess::AddNormal(frame));
    Click(FrameAccess::AddNormal(frame));
    SetRow(NormalRows(frame).at(0), "1", true, wxColour(0xFF, 0x80, 0x00));
    SetRow(NormalRows(frame).at(1), "0.25", false, wxColour(0x00, 0x00, 0xFF));
    SetRow(SwitchedRows(frame).at(0), "2.5", true, wxColour(0x12, 0x34, 0x56));
    const ColorStep orange{1000, true, 0xFF, 0x80, 0x00};
    const ColorStep blue{250, false, 0x00, 0x00, 0xFF};
    const ColorStep teal{2500, true, 0x12, 0x34, 0x56};
    EXPECT_EQ(ProgramImageOf(frame), Encode({orange, blue}, {teal}));

    // A list emptied again adds nothing, its heading row included.
    for (ColorPanel* row : NormalRows(frame)) {
        Click(RowAccess::Delete(row));
    }
    EXPECT_EQ(ProgramImageOf(frame), Encode({}, {teal}));
}

TEST(Typing, NumericFilterAndSevenCharacterLimit)
{
    MainFrame* frame = OpenMainFrame();
    Click(FrameAccess::AddNormal(frame));
    wxTextCtrl* time = RowAccess::Time(NormalRows(frame).at(0));
    time->SetFocus();

    struct {
        const char* typed;
        const char* shown;
    } cases[] = {{"a", ""},       {"1.5", "1.5"},         {"1e3", "1e3"}, {"-2,5+E", "-2,5+E"},
                 {"x1y2z", "12"}, {"12345678", "1234567"}};
    for (const auto& c : cases) {
        time->Clear();
        Type(time, c.typed);
        EXPECT_EQ(time->GetValue(), wxString::FromUTF8(c.shown)) << "typed " << c.typed;
    }

    // With part of a full field selected, typing replaces the selection.
    time->ChangeValue(wxT("1234567"));
    time->SetSelection(0, 2);
    Type(time, "9");
    EXPECT_EQ(time->GetValue(), wxT("934567"));

    // Text set by the program is not limited, and typing into it is refused.
    SetTimeFieldText(time, wxT("4294967.295"));
    time->SetInsertionPointEnd();
    Type(time, "1");
    EXPECT_EQ(time->GetValue(), wxT("4294967.295"));
}

// A time the controller will not run as shown is marked in the toolkit's
// error style with a tooltip saying why, which a screen reader hears as the
// field's description; the step stays what the text reads as.
TEST(Row, MarksATimeTheControllerWillNotRunAsShown)
{
    const std::string notANumber = "Not a number: this step counts as 0 s";
    const std::string negative = "Negative time: this step would not run as shown; enter 0 s or more";
    const std::string tooLong = "Longer than the controller can hold (8388.607 s): this step would be cut short";
    const struct {
        const char* text;
        std::string why;  // empty: not marked
        std::uint32_t timeMs;
    } cases[] = {
        {"1", "", 1000},
        {"1,5", "", 1500},
        {"", notANumber, 0},
        {"1..5", notANumber, 0},
        {"-1", negative, 4294966296u},
        {"8388.607", "", 8388607},
        {"8388.608", tooLong, 8388608},
        {"2.5", "", 2500},  // the mark goes with the cause
    };
    MainFrame* frame = OpenMainFrame();
    Click(FrameAccess::AddNormal(frame));
    ColorPanel* row = NormalRows(frame).at(0);
    wxTextCtrl* time = RowAccess::Time(row);
    for (const auto& c : cases) {
        SetTimeFieldText(time, wxString::FromUTF8(c.text));
        EXPECT_EQ(HasErrorStyle(time), !c.why.empty()) << '"' << c.text << '"';
        EXPECT_EQ(Tooltip(time), c.why) << '"' << c.text << '"';
        EXPECT_EQ(AccessibleDescription(time), c.why) << '"' << c.text << '"';
        EXPECT_EQ(AccessibleName(time), "Time of this step in seconds");
        EXPECT_EQ(row->GetStep().timeMs, c.timeMs) << '"' << c.text << '"';
    }

    // Each keystroke is judged as it lands.
    time->Clear();
    Type(time, "-");
    EXPECT_EQ(Tooltip(time), notANumber);
    Type(time, "1");
    EXPECT_EQ(Tooltip(time), negative);

    // A row built from a file shows the mark at once: 4294967295 ms shows
    // as "4294967.295" s, far beyond what the controller holds.
    ColorPanel* loaded = new ColorPanel(FrameAccess::AreaNormal(frame), "#000000", 4294967295u, true);
    FrameAccess::ListNormal(frame)->Add(loaded, 0, wxEXPAND, 0);
    EXPECT_TRUE(HasErrorStyle(RowAccess::Time(loaded)));
    EXPECT_EQ(Tooltip(RowAccess::Time(loaded)), tooLong);
}

// The mark is a tint of the theme's error colour that shows in a light and
// a dark theme alike, with the text on it as readable as on the plain field
// (at least the 4.5:1 the contrast guidelines ask for text).
TEST(Row, MarkShowsInLightAndDarkThemes)
{
    struct DarkTheme {
        explicit DarkTheme(bool dark)
        {
            g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", gboolean(dark), nullptr);
        }
        ~DarkTheme() { g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr); }
    };
    for (const bool dark : {false, true}) {
        DarkTheme theme(dark);
        MainFrame* frame = OpenMainFrame();
        Click(FrameAccess::AddNormal(frame));
        wxTextCtrl* time = RowAccess::Time(NormalRows(frame).at(0));
        FrameAccess::Exit(frame)->SetFocus();  // the field unfocused: no focus ring

        std::optional<FieldLook> look;
        time->SetValue(wxT("-1"));
        EXPECT_TRUE(PumpUntil([&] { return (look = LookOf(time)) && look->redness >= 20; }))
            << (dark ? "dark" : "light") << " theme, marked: redness " << (look ? look->redness : -1);
        EXPECT_GE(look ? look->textContrast : 0, 4.5) << (dark ? "dark" : "light") << " theme, marked";

        time->SetValue(wxT("1"));
        EXPECT_TRUE(PumpUntil([&] { return (look = LookOf(time)) && std::abs(look->redness) <= 2; }))
            << (dark ? "dark" : "light") << " theme, plain: redness " << (look ? look->redness : -1);
        EXPECT_GE(look ? look->textContrast : 0, 4.5) << (dark ? "dark" : "light") << " theme, plain";
        DestroyAllWindows();
    }
}

// The image buttons and the fade box say what they do, to the eye (their
// tooltips) and to a screen reader (their accessible names); the colour
// picker does through the colour button inside it, which is what Tab
// reaches.
TEST(Names, EveryControlSaysWhatItDoes)
{
    MainFrame* frame = OpenMainFrame();
    Click(FrameAccess::AddNormal(frame));
    ColorPanel* row = NormalRows(frame).at(0);
    wxWindow* colourButton = RowAccess::Picker(row)->GetPickerCtrl();
    ASSERT_TRUE(GTK_IS_COLOR_BUTTON(colourButton->GetHandle()));
    const struct {
        wxWindow* control;
        const char* name;
    } cases[] = {
        {FrameAccess::AddNormal(frame), "Add a step to the normal sequence"},
        {FrameAccess::AddSwitched(frame), "Add a step to the switched sequence"},
        {RowAccess::Move(row), "Move this step up (the first goes to the end)"},
        {RowAccess::Fade(row), "Fade"},
        {colourButton, "Colour of this step"},
        {RowAccess::Delete(row), "Delete this step"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AccessibleName(c.control), c.name);
        EXPECT_EQ(Tooltip(c.control), c.name);
    }
    // The time field's tooltip is kept for what is wrong with a time.
    EXPECT_EQ(AccessibleName(RowAccess::Time(row)), "Time of this step in seconds");
    EXPECT_EQ(Tooltip(RowAccess::Time(row)), "");
    EXPECT_EQ(AccessibleName(FrameAccess::Gauge(frame)), "Memory Usage");
}

// After Add the new step's time is typed at once: its field has the focus
// and its row is in view, also at the end of a list longer than its area.
TEST(Focus, AddGoesToTheNewTimeFieldInView)
{
    MainFrame* frame = OpenMainFrame();
    for (int i = 0; i < 12; ++i) {
        Click(FrameAccess::AddNormal(frame));
        ColorPanel* row = NormalRows(frame).back();
        EXPECT_TRUE(IsFocus(RowAccess::Time(row))) << "step " << i + 1;
        EXPECT_TRUE(InView(row)) << "step " << i + 1;
    }
    // The list is longer than its area: the first row has left the view.
    EXPECT_FALSE(InView(NormalRows(frame).front()));
    Click(FrameAccess::AddSwitched(frame));
    EXPECT_TRUE(IsFocus(RowAccess::Time(SwitchedRows(frame).at(0))));
    EXPECT_TRUE(InView(SwitchedRows(frame).at(0)));
}

// After Delete the focus goes to the Delete button of the next row, else
// of the row before, else to the sequence's Add button; it stays there
// when the deleted row is gone.
TEST(Focus, DeleteGoesToTheNextRowElseThePreviousElseAdd)
{
    MainFrame* frame = OpenMainFrame();
    for (int i = 0; i < 10; ++i) {
        Click(FrameAccess::AddNormal(frame));
    }
    Click(FrameAccess::AddSwitched(frame));
    std::vector<ColorPanel*> rows = NormalRows(frame);

    FrameAccess::AreaNormal(frame)->Scroll(0, 0);
    Click(RowAccess::Delete(rows[1]));  // the next row
    EXPECT_TRUE(IsFocus(RowAccess::Delete(rows[2])));
    EXPECT_TRUE(InView(rows[2]));

    Click(RowAccess::Delete(rows[9]));  // the last row: the one before it
    EXPECT_TRUE(IsFocus(RowAccess::Delete(rows[8])));
    EXPECT_TRUE(InView(rows[8]));
    wxWeakRef<ColorPanel> gone(rows[9]);
    EXPECT_TRUE(PumpUntil([&gone] { return !gone; }));
    EXPECT_TRUE(IsFocus(RowAccess::Delete(rows[8])));

    // The only row left: the sequence's Add button, its area hidden.
    Click(RowAccess::Delete(SwitchedRows(frame).at(0)));
    EXPECT_TRUE(IsFocus(FrameAccess::AddSwitched(frame)));
    for (ColorPanel* row : NormalRows(frame)) {
        Click(RowAccess::Delete(row));
    }
    EXPECT_TRUE(IsFocus(FrameAccess::AddNormal(frame)));
    EXPECT_FALSE(FrameAccess::AreaNormal(frame)->IsShown());
}

// After Move the focus stays on the moved row's Move button, in view
// wherever the row went, and GTK's tab order through the list is the rows
// as shown.
TEST(Focus, MoveStaysOnTheMovedRowAndTabFollowsTheRows)
{
    MainFrame* frame = OpenMainFrame();
    for (int i = 0; i < 8; ++i) {
        Click(FrameAccess::AddNormal(frame));
    }
    std::vector<ColorPanel*> rows = NormalRows(frame);
    GtkWidget* list = gtk_bin_get_child(GTK_BIN(FrameAccess::AreaNormal(frame)->GetHandle()));
    auto tabOrder = [list] {
        Pump();  // the toolkit hands its tab order to GTK when idle
        std::vector<GtkWidget*> order;
        GList* chain = nullptr;
        // Deprecated for GTK 4, but how GTK 3, and the toolkit on it, keep
        // a container's tab order.
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        const bool set = gtk_container_get_focus_chain(GTK_CONTAINER(list), &chain);
        G_GNUC_END_IGNORE_DEPRECATIONS
        if (set) {
            for (GList* item = chain; item; item = item->next) {
                order.push_back(GTK_WIDGET(item->data));
            }
            g_list_free(chain);
        }
        return order;
    };
    auto shownOrder = [frame] {
        std::vector<GtkWidget*> order;
        for (ColorPanel* row : NormalRows(frame)) {
            order.push_back(row->GetHandle());
        }
        return order;
    };
    EXPECT_EQ(tabOrder(), shownOrder());

    FrameAccess::AreaNormal(frame)->Scroll(0, 0);
    const struct {
        int moved;
    } cases[] = {{0}, {5}, {2}};  // first to the end; up one; second to the top
    for (const auto& c : cases) {
        Click(RowAccess::Move(rows[c.moved]));
        EXPECT_TRUE(IsFocus(RowAccess::Move(rows[c.moved]))) << c.moved;
        EXPECT_TRUE(InView(rows[c.moved])) << c.moved;
        EXPECT_EQ(tabOrder(), shownOrder()) << c.moved;
    }
    EXPECT_EQ(NormalRows(frame),
              (std::vector<ColorPanel*>{rows[2], rows[1], rows[3], rows[5], rows[4], rows[6], rows[7], rows[0]}));
}
