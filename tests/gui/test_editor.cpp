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
#include "harness.h"
#include "programmer/program_image.h"

using namespace driver;

namespace {

bool Starred(MainFrame* f)
{
    return f->GetTitle() == wxT("Halvet RGB Controller*");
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

struct ShowCase {
    std::uint32_t timeMs;
    const char* text;
};

class TimeShown : public testing::TestWithParam<ShowCase> {};

TEST_P(TimeShown, AsSecondsWithAPoint)
{
    MainFrame* frame = OpenMainFrame();
    ColorPanel* row = new ColorPanel(FrameAccess::AreaNormal(frame), "#000000", GetParam().timeMs, true);
    FrameAccess::ListNormal(frame)->Add(row, 0, wxEXPAND, 0);
    // Text set by the program is shown whole, even beyond the typing limit.
    EXPECT_EQ(RowAccess::Time(row)->GetValue(), wxString::FromUTF8(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Times, TimeShown,
                         testing::Values(ShowCase{0, "0"}, ShowCase{250, "0.25"}, ShowCase{1000, "1"},
                                         ShowCase{1500, "1.5"}, ShowCase{1234567, "1234.57"},
                                         ShowCase{4294967295u, "4.29497e+06"}));

struct ReadCase {
    const char* text;
    std::uint32_t timeMs;
};

class TimeRead : public testing::TestWithParam<ReadCase> {};

TEST_P(TimeRead, ByTheReadingRule)
{
    MainFrame* frame = OpenMainFrame();
    Click(FrameAccess::AddNormal(frame));
    ColorPanel* row = NormalRows(frame).at(0);
    RowAccess::Time(row)->SetValue(wxString::FromUTF8(GetParam().text));
    EXPECT_EQ(row->GetStep().timeMs, GetParam().timeMs);
    // The field keeps showing what was typed, whatever it reads as.
    EXPECT_EQ(RowAccess::Time(row)->GetValue(), wxString::FromUTF8(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Texts, TimeRead,
                         testing::Values(ReadCase{"", 0}, ReadCase{"1,5", 0}, ReadCase{"1e3", 1000000},
                                         ReadCase{"0.0015", 1}, ReadCase{"2.9999", 2999}, ReadCase{"-1", 4294966296u},
                                         ReadCase{"abc", 0}, ReadCase{"1.5", 1500}));

TEST(Colour, TextThatIsNoColourLeavesTheRowBlack)
{
    MainFrame* frame = OpenMainFrame();
    struct {
        const char* text;
        wxColour colour;
    } cases[] = {{"#CD1313", wxColour(0xCD, 0x13, 0x13)},
                 {"#18abff", wxColour(0x18, 0xAB, 0xFF)},
                 {"red", wxColour(255, 0, 0)},
                 {"rgb(1,2,3)", wxColour(1, 2, 3)},
                 {"#12345", *wxBLACK},
                 {"nocolour", *wxBLACK},
                 {"", *wxBLACK}};
    for (const auto& c : cases) {
        ColorPanel* row = new ColorPanel(FrameAccess::AreaNormal(frame), c.text, 1000, false);
        EXPECT_EQ(RowAccess::Picker(row)->GetColour(), c.colour) << c.text;
        row->Destroy();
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
    EXPECT_EQ(ProgramImageOf(frame), (std::vector<std::uint8_t>{0x57, 0x05, 0x57, 0x03, 0x02, 0x02, 0x07, 0x6A}));

    Click(FrameAccess::AddSwitched(frame));
    Click(FrameAccess::AddNormal(frame));
    SetRow(NormalRows(frame).at(0), "1", true, wxColour(0xFF, 0, 0));
    SetRow(SwitchedRows(frame).at(0), "0.5", false, wxColour(0, 0, 0xFF));
    EXPECT_EQ(ProgramImageOf(frame),
              (std::vector<std::uint8_t>{0x57, 0x11, 0x57, 0x0F, 0x08, 0x0E, 0x80, 0x03, 0xE8, 0xFF,
                                         0x00, 0x00, 0x00, 0x01, 0xF4, 0x00, 0x00, 0xFF, 0x83, 0x6E}));
}

TEST(Image, OnlyNormalOrOnlySwitched)
{
    MainFrame* frame = OpenMainFrame();
    Click(FrameAccess::AddNormal(frame));
    Click(FrameAccess::AddNormal(frame));
    SetRow(NormalRows(frame).at(0), "1", true, wxColour(0xFF, 0x80, 0x00));
    SetRow(NormalRows(frame).at(1), "0.25", false, wxColour(0x00, 0x00, 0xFF));
    EXPECT_EQ(ProgramImageOf(frame),
              (std::vector<std::uint8_t>{0x57, 0x11, 0x57, 0x0F, 0x0E, 0x0E, 0x80, 0x03, 0xE8, 0xFF,
                                         0x80, 0x00, 0x00, 0x00, 0xFA, 0x00, 0x00, 0xFF, 0x0E, 0x84}));
    for (ColorPanel* row : NormalRows(frame)) {
        Click(RowAccess::Delete(row));
    }
    Click(FrameAccess::AddSwitched(frame));
    SetRow(SwitchedRows(frame).at(0), "2.5", true, wxColour(0x12, 0x34, 0x56));
    EXPECT_EQ(ProgramImageOf(frame), (std::vector<std::uint8_t>{0x57, 0x0B, 0x57, 0x09, 0x02, 0x08, 0x80, 0x09, 0xC4,
                                                                0x12, 0x34, 0x56, 0xFC, 0x5A}));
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
