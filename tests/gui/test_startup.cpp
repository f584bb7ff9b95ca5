// Start-up, window geometry, Exit and About on the real main window.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/config.h>
#include <wx/display.h>
#include <wx/gauge.h>
#include <wx/menu.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "app/about_dlg.h"
#include "app/config_store.h"
#include "common/x11_window.h"
#include "driver/child_process.h"
#include "file_commands.h"
#include "geometry_store.h"
#include "harness.h"

// Last: Xlib's macros would clash with names in the headers above.
#include <X11/Xlib.h>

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

// The stored geometry is applied only when all four keys read as integers;
// a store the toolkit finds fault with, or a HOME that cannot take the
// store, costs nothing but the geometry, and the toolkit says nothing.
INSTANTIATE_TEST_SUITE_P(
    Store, GeometryStore,
    testing::Values(
        GeometryCase{"complete", kCompleteStore, StoreHome::Ordinary, true},
        GeometryCase{"none", nullptr, StoreHome::Ordinary, false},
        GeometryCase{"empty", "", StoreHome::Ordinary, false},
        GeometryCase{"noWidth", "[HalvetControls/7316]\nHeight=600\nPosX=40\nPosY=50\n", StoreHome::Ordinary, false},
        GeometryCase{"noHeight", "[HalvetControls/7316]\nWidth=500\nPosX=40\nPosY=50\n", StoreHome::Ordinary, false},
        GeometryCase{"noPosX", "[HalvetControls/7316]\nWidth=500\nHeight=600\nPosY=50\n", StoreHome::Ordinary, false},
        GeometryCase{"noPosY", "[HalvetControls/7316]\nWidth=500\nHeight=600\nPosX=40\n", StoreHome::Ordinary, false},
        GeometryCase{"wordWidth", "[HalvetControls/7316]\nWidth=wide\nHeight=600\nPosX=40\nPosY=50\n",
                     StoreHome::Ordinary, false},
        GeometryCase{"wordHeight", "[HalvetControls/7316]\nWidth=500\nHeight=6x0\nPosX=40\nPosY=50\n",
                     StoreHome::Ordinary, false},
        GeometryCase{"wordPosX", "[HalvetControls/7316]\nWidth=500\nHeight=600\nPosX=\nPosY=50\n", StoreHome::Ordinary,
                     false},
        GeometryCase{"wordPosY", "[HalvetControls/7316]\nWidth=500\nHeight=600\nPosX=40\nPosY=1.5\n",
                     StoreHome::Ordinary, false},
        GeometryCase{"otherGroup", "[Halvet/7316]\nWidth=500\nHeight=600\nPosX=40\nPosY=50\n", StoreHome::Ordinary,
                     false},
        // Lines the toolkit cannot parse are passed over.
        GeometryCase{"malformedLines",
                     "[HalvetControls/7316]\nWidth=500\nno sign\nHeight=600\n[unclosed\nPosX=40\nPosY=50\n"
                     "[Other] after\n",
                     StoreHome::Ordinary, true},
        // The last value of a key counts.
        GeometryCase{"duplicateKey", "[HalvetControls/7316]\nWidth=300\nHeight=600\nPosX=40\nPosY=50\nWidth=500\n",
                     StoreHome::Ordinary, true},
        // A group given twice holds the keys of both.
        GeometryCase{"duplicateGroup",
                     "[HalvetControls/7316]\nWidth=500\nHeight=600\n[Other]\nKey=1\n[HalvetControls/7316]\nPosX=40\n"
                     "PosY=50\n",
                     StoreHome::Ordinary, true},
        GeometryCase{"readOnlyHome", kCompleteStore, StoreHome::ReadOnly, true},
        GeometryCase{"storeIsAFolder", nullptr, StoreHome::StoreIsAFolder, false},
        GeometryCase{"fileSizeLimit", kCompleteStore, StoreHome::FileSizeLimit, true},
        // Not waited for, not read, not written over.
        GeometryCase{"storeIsAPipe", nullptr, StoreHome::StoreIsAPipe, false},
        GeometryCase{"immutableStore", kCompleteStore, StoreHome::ImmutableStore, true},
        // Through the link, which stays one; its file keeps its mode.
        GeometryCase{"linkedStore", kCompleteStore, StoreHome::LinkedStore, true},
        GeometryCase{"linkToNothing", nullptr, StoreHome::LinkToNothing, false},
        // Far larger than the editor's own: not read, not written over.
        GeometryCase{"oversizedStore", kCompleteStore, StoreHome::OversizedStore, false}),
    [](const testing::TestParamInfo<GeometryCase>& p) { return std::string(p.param.name); });

// The real program, from start to its end, with a store the toolkit finds
// fault with (a line it cannot parse, a group given twice) in a HOME that
// cannot take a new one: no box comes up over the main window, and the
// program ends cleanly, without a word on standard error.
TEST(Geometry, AStoreThatCannotBeReadOrWrittenCostsTheProgramNothing)
{
    const std::string home = MakeTempDir("editor-home");
    const std::string store =
        "[HalvetControls/7316]\nWidth=500\nno sign\nHeight=600\n[Other]\nKey=1\n[HalvetControls/7316]\nPosX=40\n"
        "PosY=50\n";
    WriteFile(home + "/.halvet", store);
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);

    ChildProcess::Options options;
    options.args = {HALVET_EXE};
    options.setEnv = {"HOME=" + home};
    options.unsetEnv = {"XDG_CONFIG_HOME"};
    options.outputPath = MakeTempDir("editor-output") + "/output.txt";
    std::unique_ptr<ChildProcess> editor;
    {
        // Inherited by the editor: no file of its may grow past a few bytes,
        // the store's replacement included (and its output, which is to stay
        // empty anyway).
        const file_commands::FileSizeLimit full(16);
        editor = std::make_unique<ChildProcess>(options);
    }
    ASSERT_TRUE(editor->Started());
    const XWindow window = WaitForXWindow(display, WindowQuery{"Halvet RGB Controller", editor->Pid()}, 20000);
    ASSERT_NE(window, 0u) << editor->Output();
    // Give a box the toolkit might show a moment to come up.
    PumpFor(500);
    EXPECT_EQ(XWindowTitle(display, FindXWindow(display, WindowQuery{"", editor->Pid()})), "Halvet RGB Controller");
    SendCloseBox(display, window);
    XFlush(display);
    EXPECT_EQ(editor->Wait(20000), std::optional<int>(0));
    EXPECT_EQ(editor->Output(), "");
    EXPECT_EQ(ReadFile(home + "/.halvet"), store);
    XCloseDisplay(display);
}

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

// A stored size is held to the display's room and to the frame's least
// size: a window larger than the screen (or than the X server draws) would
// open with nothing drawn, and its edges out of reach.
TEST(Geometry, AStoredSizeIsHeldToTheScreen)
{
    const wxRect room = wxDisplay(0u).GetClientArea();
    const struct {
        const char* width;
        const char* height;
        const char* x;
        wxSize size;
        bool placed;  // at the stored position
    } cases[] = {
        {"400", "99999", "40", wxSize(400, room.height), true},
        {"99999", "450", "40", wxSize(room.width, 450), true},
        {"2147483647", "2147483647", "40", room.GetSize(), true},
        {"10", "-20", "40", wxSize(325, 300), true},
        // Held to the screen, the window no longer reaches it: it opens
        // where the platform puts it.
        {"99999", "450", "-30000", wxSize(room.width, 450), false},
    };
    for (const auto& c : cases) {
        WriteConfig(std::string("[HalvetControls/7316]\nWidth=") + c.width + "\nHeight=" + c.height + "\nPosX=" + c.x +
                    "\nPosY=50\n");
        MainFrame* frame = OpenMainFrame();
        EXPECT_EQ(frame->GetSize(), c.size) << c.width << " x " << c.height;
        if (c.placed) {
            EXPECT_EQ(frame->GetPosition(), wxPoint(40, 50)) << c.width << " x " << c.height;
        } else {
            EXPECT_GE(wxDisplay::GetFromWindow(frame), 0);
        }
        DestroyAllWindows();
    }
}

// The store's quiet is its own: while it reads, its consistency check on a
// group given twice says nothing, and every other assert still reaches the
// handler that was there (here, the test's, which fails the test).
TEST(Geometry, TheStoresQuietLeavesOtherAssertsToTheirHandler)
{
    std::vector<std::string> seen;
    static std::vector<std::string>* s_seen = nullptr;
    s_seen = &seen;
    const wxAssertHandler_t before =
        wxSetAssertHandler([](const wxString& file, int, const wxString&, const wxString&, const wxString& msg) {
            s_seen->push_back(file.AfterLast('/').utf8_string() + ": " + msg.utf8_string());
        });
    {
        const QuietStore quiet;
        WriteConfig("[HalvetControls/7316]\nWidth=500\n[Other]\n[HalvetControls/7316]\nHeight=600\n");
        long height = 0;
        ConfigStore()->SetPath(wxT("/HalvetControls/7316"));
        EXPECT_TRUE(ConfigStore()->Read(wxT("Height"), &height));
        EXPECT_EQ(height, 600);
        wxFAIL_MSG("not the store's");
    }
    wxFAIL_MSG("after the store");
    wxSetAssertHandler(before);
    s_seen = nullptr;
    const std::string here = std::string(__FILE__).substr(std::string(__FILE__).rfind('/') + 1);
    EXPECT_EQ(seen, (std::vector<std::string>{here + ": not the store's", here + ": after the store"}));
}

TEST(Geometry, IsWrittenOnCloseAndReadBackNextTime)
{
    WriteConfig("");
    const wxRect closed = MoveThenClose(OpenMainFrame());
    ExpectStoreHolds(ReadConfig(), closed);

    MainFrame* again = OpenMainFrame();
    EXPECT_EQ(again->GetSize(), closed.GetSize());
    EXPECT_EQ(again->GetPosition(), closed.GetPosition());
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
