// Start-up, window geometry, Exit and About on the real main window.
#include <wx/button.h>
#include <wx/display.h>
#include <wx/gauge.h>
#include <wx/menu.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "app/about_dlg.h"
#include "harness.h"

using namespace driver;

TEST(Startup, OpensEmptyWithGaugeAtZeroAndAreasHidden)
{
    WriteConfig("");
    MainFrame* frame = OpenMainFrame();
    EXPECT_EQ(frame->GetTitle(), wxT("Halvet RGB Controller"));
    EXPECT_EQ(frame->GetMinSize(), wxSize(325, 300));
    EXPECT_EQ(frame->GetSize(), wxSize(400, 450));
    EXPECT_EQ(FrameAccess::Gauge(frame)->GetRange(), 128);
    EXPECT_EQ(FrameAccess::Gauge(frame)->GetValue(), 0);
    EXPECT_TRUE(FrameAccess::Filler(frame)->IsShown());
    EXPECT_FALSE(FrameAccess::AreaNormal(frame)->IsShown());
    EXPECT_FALSE(FrameAccess::AreaSwitched(frame)->IsShown());
    EXPECT_TRUE(FrameAccess::LabelNormal(frame)->IsShownOnScreen());
    EXPECT_TRUE(FrameAccess::LabelSwitched(frame)->IsShownOnScreen());
    EXPECT_EQ(FrameAccess::LabelNormal(frame)->GetLabel(), wxT("Color Sequence"));
    EXPECT_EQ(FrameAccess::LabelSwitched(frame)->GetLabel(), wxT("Switched Color Sequence"));
    EXPECT_EQ(FrameAccess::Program(frame)->GetLabel(), wxT("Program"));
    EXPECT_EQ(FrameAccess::Exit(frame)->GetLabel(), wxT("Exit"));
    // Each sequence list holds just its heading row.
    EXPECT_EQ(FrameAccess::ListNormal(frame)->GetItemCount(), 1u);
    EXPECT_EQ(FrameAccess::ListSwitched(frame)->GetItemCount(), 1u);
}

TEST(Startup, MenusHoldTheirCommands)
{
    MainFrame* frame = OpenMainFrame();
    wxMenuBar* bar = frame->GetMenuBar();
    ASSERT_EQ(bar->GetMenuCount(), 2u);
    EXPECT_EQ(bar->GetMenuLabel(0), wxT("&File"));
    EXPECT_EQ(bar->GetMenuLabel(1), wxT("&Help"));
    for (const char* item : {"&Open", "&Save", "Save &As", "E&xit"}) {
        EXPECT_NE(bar->FindMenuItem(wxT("&File"), item), wxNOT_FOUND) << item;
    }
    EXPECT_NE(bar->FindMenuItem(wxT("&Help"), wxT("&About")), wxNOT_FOUND);
}

TEST(Startup, CannotBeMadeSmallerThanTheMinimum)
{
    MainFrame* frame = OpenMainFrame();
    frame->SetSize(100, 100);
    Pump();
    EXPECT_GE(frame->GetSize().GetWidth(), 325);
    EXPECT_GE(frame->GetSize().GetHeight(), 300);
}

struct GeometryCase {
    const char* name;
    const char* store;
    bool applied;
};

class Geometry : public testing::TestWithParam<GeometryCase> {};

TEST_P(Geometry, IsAppliedOnlyWhenAllFourKeysRead)
{
    const GeometryCase& c = GetParam();
    WriteConfig(c.store);
    MainFrame* frame = OpenMainFrame();
    if (c.applied) {
        EXPECT_EQ(frame->GetSize(), wxSize(500, 600));
        EXPECT_EQ(frame->GetPosition(), wxPoint(40, 50));
    } else {
        EXPECT_EQ(frame->GetSize(), wxSize(400, 450));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Store, Geometry,
    testing::Values(
        GeometryCase{"complete", "[HalvetControls/7316]\nWidth=500\nHeight=600\nPosX=40\nPosY=50\n", true},
        GeometryCase{"empty", "", false},
        GeometryCase{"noWidth", "[HalvetControls/7316]\nHeight=600\nPosX=40\nPosY=50\n", false},
        GeometryCase{"noHeight", "[HalvetControls/7316]\nWidth=500\nPosX=40\nPosY=50\n", false},
        GeometryCase{"noPosX", "[HalvetControls/7316]\nWidth=500\nHeight=600\nPosY=50\n", false},
        GeometryCase{"noPosY", "[HalvetControls/7316]\nWidth=500\nHeight=600\nPosX=40\n", false},
        GeometryCase{"wordWidth", "[HalvetControls/7316]\nWidth=wide\nHeight=600\nPosX=40\nPosY=50\n", false},
        GeometryCase{"wordHeight", "[HalvetControls/7316]\nWidth=500\nHeight=6x0\nPosX=40\nPosY=50\n", false},
        GeometryCase{"wordPosX", "[HalvetControls/7316]\nWidth=500\nHeight=600\nPosX=\nPosY=50\n", false},
        GeometryCase{"wordPosY", "[HalvetControls/7316]\nWidth=500\nHeight=600\nPosX=40\nPosY=1.5\n", false},
        GeometryCase{"otherGroup", "[Halvet/7316]\nWidth=500\nHeight=600\nPosX=40\nPosY=50\n", false}),
    [](const testing::TestParamInfo<GeometryCase>& p) { return std::string(p.param.name); });

TEST(Geometry, PartlyVisibleRectangleIsAppliedUnchanged)
{
    const wxRect screen = wxDisplay(0u).GetGeometry();
    const int x = screen.GetRight() - 100;  // most of the frame hangs off the right edge
    WriteConfig("[HalvetControls/7316]\nWidth=500\nHeight=600\nPosX=" + std::to_string(x) + "\nPosY=50\n");
    MainFrame* frame = OpenMainFrame();
    EXPECT_EQ(frame->GetPosition(), wxPoint(x, 50));
    EXPECT_EQ(frame->GetSize(), wxSize(500, 600));
}

TEST(Geometry, RectangleOnNoDisplayKeepsSizeButOpensVisible)
{
    // A monitor that was unplugged: nothing of the stored rectangle is shown.
    WriteConfig("[HalvetControls/7316]\nWidth=500\nHeight=600\nPosX=20000\nPosY=20000\n");
    MainFrame* frame = OpenMainFrame();
    EXPECT_EQ(frame->GetSize(), wxSize(500, 600));
    EXPECT_GE(wxDisplay::GetFromWindow(frame), 0);
    EXPECT_NE(frame->GetPosition(), wxPoint(20000, 20000));
}

TEST(Geometry, IsWrittenOnCloseAndReadBackNextTime)
{
    WriteConfig("");
    MainFrame* frame = OpenMainFrame();
    frame->SetSize(70, 80, 510, 420);
    Pump();
    const wxPoint pos = frame->GetPosition();
    const wxSize size = frame->GetSize();
    frame->Close();
    ASSERT_TRUE(PumpUntil([frame] { return !IsAlive(frame); }));
    const std::string stored = ReadConfig();
    EXPECT_NE(stored.find("[HalvetControls/7316]"), std::string::npos) << stored;
    EXPECT_NE(stored.find("Width=" + std::to_string(size.GetWidth())), std::string::npos) << stored;
    EXPECT_NE(stored.find("Height=" + std::to_string(size.GetHeight())), std::string::npos) << stored;
    EXPECT_NE(stored.find("PosX=" + std::to_string(pos.x)), std::string::npos) << stored;
    EXPECT_NE(stored.find("PosY=" + std::to_string(pos.y)), std::string::npos) << stored;

    MainFrame* again = OpenMainFrame();
    EXPECT_EQ(again->GetSize(), size);
    EXPECT_EQ(again->GetPosition(), pos);
}

class ExitCommand : public testing::TestWithParam<bool> {};

TEST_P(ExitCommand, ClosesTheWindowAndStoresGeometry)
{
    WriteConfig("");
    MainFrame* frame = OpenMainFrame();
    if (GetParam()) {
        Click(FrameAccess::Exit(frame));
    } else {
        ChooseMenu(frame, wxT("&File"), wxT("E&xit"));
    }
    EXPECT_TRUE(PumpUntil([frame] { return !IsAlive(frame); }));
    EXPECT_NE(ReadConfig().find("Width="), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(ButtonAndMenu, ExitCommand, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& p) {
                             return std::string(p.param ? "ExitButton" : "FileExitMenu");
                         });

// Checks the About dialog as it is shown, then closes it with "OK".
class ExpectAbout : public wxExpectModalBase<AboutDlg> {
protected:
    int OnInvoked(AboutDlg* dialog) const override
    {
        EXPECT_EQ(dialog->GetTitle(), wxT("Halvet - About"));
        EXPECT_EQ(dialog->GetName(), wxT("AboutDlg"));
        wxString text;
        bool hasOk = false;
        for (wxWindow* child : dialog->GetChildren()) {
            if (wxStaticText* label = dynamic_cast<wxStaticText*>(child)) {
                text = label->GetLabel();
            }
            if (wxButton* button = dynamic_cast<wxButton*>(child)) {
                hasOk = button->GetId() == wxID_OK && button->GetLabel() == wxT("OK");
            }
        }
        const wxArrayString lines = wxSplit(text, '\n', 0);
        EXPECT_EQ(lines.size(), 3u) << text.utf8_string();
        if (lines.size() == 3) {
            EXPECT_EQ(lines[0], wxT("Halvet RGB Controller"));
            EXPECT_EQ(lines[1], wxT("Version 1.0"));
            EXPECT_TRUE(lines[2].StartsWith(wxT("https://")));
        }
        EXPECT_TRUE(hasOk);
        return wxID_OK;
    }
};

TEST(About, ShowsNameVersionAndAddressTwice)
{
    MainFrame* frame = OpenMainFrame();
    wxTEST_DIALOG(ChooseMenu(frame, wxT("&Help"), wxT("&About")), ExpectAbout());
    wxTEST_DIALOG(ChooseMenu(frame, wxT("&Help"), wxT("&About")), ExpectAbout());
    EXPECT_TRUE(IsAlive(frame));
}
