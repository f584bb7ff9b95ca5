// Editing the two sequences in the real main window: rows, lists, the
// modified flag in the title and the memory gauge.
#include <vector>

#include <wx/bmpbuttn.h>
#include <wx/checkbox.h>
#include <wx/clrpicker.h>
#include <wx/gauge.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

#include "editor/color_label_base.h"
#include "editor/row_step.h"
#include "harness.h"
#include "programmer/program_image.h"
#include "project/project_file.h"

using namespace driver;

namespace {

bool Starred(MainFrame* f)
{
    return f->GetTitle() == wxT("Halvet RGB Controller*");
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

TEST(Add, BeyondDeviceMemoryKeepsTheGaugeFull)
{
    MainFrame* frame = OpenMainFrame();
    for (int i = 0; i < 20; ++i) {
        Click(FrameAccess::AddNormal(frame));
    }
    EXPECT_EQ(FrameAccess::Gauge(frame)->GetValue(), 128);
    Click(FrameAccess::AddSwitched(frame));
    Click(FrameAccess::AddSwitched(frame));
    EXPECT_EQ(FrameAccess::Gauge(frame)->GetValue(), 128);
    EXPECT_EQ(ProgramImageOf(frame).size(), 140u);
}

// The rows Open builds hold a file's step as the one conversion shared with
// halvet-image gives it (its rules are in the core's and the tool's tables);
// a time text set by the program is shown whole, even beyond the typing limit.
TEST(Row, BuiltFromAFileStepHoldsWhatTheConversionGives)
{
    struct {
        FileStep file;
        const char* shown;
        ColorStep step;
    } cases[] = {{{1500, true, "#CD1313"}, "1.5", {1500, true, 0xCD, 0x13, 0x13}},
                 {{4294967295u, false, "red"}, "4.29497e+06", {2704, false, 0xFF, 0x00, 0x00}},
                 {{1234567, true, "nocolour"}, "1234.57", {1234570, true, 0x00, 0x00, 0x00}}};
    MainFrame* frame = OpenMainFrame();
    for (const auto& c : cases) {
        ColorPanel* row = new ColorPanel(FrameAccess::AreaNormal(frame), c.file.colour, c.file.timeMs, c.file.fade);
        FrameAccess::ListNormal(frame)->Add(row, 0, wxEXPAND, 0);
        EXPECT_EQ(RowAccess::Time(row)->GetValue(), wxString::FromUTF8(c.shown)) << c.shown;
        EXPECT_EQ(row->GetStep(), c.step) << c.shown;
        EXPECT_EQ(RowStepFromFile(c.file), c.step) << c.shown;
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
    time->ChangeValue(wxT("4.29497e+06"));
    time->SetInsertionPointEnd();
    Type(time, "1");
    EXPECT_EQ(time->GetValue(), wxT("4.29497e+06"));
}
