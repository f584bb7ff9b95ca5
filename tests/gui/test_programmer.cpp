// The Program command and the screen programmer dialog on the real windows:
// the size limit, the dialog as it opens, and the transmitter's states as a
// watcher of the screen sees them (the panel read back from the X server).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "driver/programmer_watch.h"
#include "harness.h"
#include "programmer/screen_programmer.h"

using namespace driver;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Adds steps through the plus buttons, as the user does.
void AddSteps(MainFrame* frame, int normal, int switched)
{
    for (int i = 0; i < normal; ++i) {
        Click(FrameAccess::AddNormal(frame));
    }
    for (int i = 0; i < switched; ++i) {
        Click(FrameAccess::AddSwitched(frame));
    }
}

// The size error box, exactly as the command shows it.
class ExpectSizeError : public wxExpectModalBase<wxMessageDialog, ExpectSizeError> {
protected:
    int OnInvoked(wxMessageDialog* box) const override
    {
        EXPECT_EQ(box->GetMessage(), wxT("Program size exceeds device memory. Please remove colors to program."));
        EXPECT_EQ(box->GetCaption(), wxT("Programming - Error"));
        EXPECT_EQ(box->GetMessageDialogStyle() & (wxOK | wxCANCEL | wxYES_NO), long(wxOK));
        EXPECT_TRUE(box->GetMessageDialogStyle() & wxICON_ERROR);
        return wxID_OK;
    }
};

// The programmer dialog as the command opens it, before it is shown.
class ExpectProgrammer : public wxExpectModalBase<ScreenProgrammerDialog, ExpectProgrammer> {
public:
    explicit ExpectProgrammer(int range) : m_range(range) {}

protected:
    int OnInvoked(ScreenProgrammerDialog* dialog) const override
    {
        EXPECT_EQ(dialog->GetTitle(), wxT("Halvet - Screen Programmer"));
        EXPECT_EQ(dialog->GetSize(), wxSize(375, 275));
        EXPECT_FALSE(dialog->HasFlag(wxRESIZE_BORDER));
        EXPECT_EQ(DialogAccess::Status(dialog)->GetLabel(), wxT("Ready to program"));
        EXPECT_EQ(DialogAccess::Gauge(dialog)->GetRange(), m_range);
        EXPECT_EQ(DialogAccess::Gauge(dialog)->GetValue(), 0);
        EXPECT_EQ(DialogAccess::StartStop(dialog)->GetLabel(), wxT("Start"));
        EXPECT_EQ(DialogAccess::StartStop(dialog)->GetId(), 0);
        EXPECT_EQ(DialogAccess::Exit(dialog)->GetLabel(), wxT("Exit"));
        return wxID_OK;
    }

private:
    int m_range;
};

struct CommandCase {
    const char* name;
    int normal;
    int switched;
    bool opens;  // else refused
};

void PrintTo(const CommandCase& c, std::ostream* out)
{
    *out << c.name;
}

class ProgramCommand : public testing::TestWithParam<CommandCase> {};

TEST_P(ProgramCommand, OpensTheDialogUpTo128BytesAndRefusesMore)
{
    const CommandCase& c = GetParam();
    MainFrame* frame = OpenMainFrame();
    AddSteps(frame, c.normal, c.switched);
    const Bytes image = ProgramImageOf(frame);
    if (c.opens) {
        // One gauge unit per phase, ten phases per byte.
        wxTEST_DIALOG(Click(FrameAccess::Program(frame)), ExpectProgrammer(int(10 * image.size())));
    } else {
        wxTEST_DIALOG(Click(FrameAccess::Program(frame)), ExpectSizeError());
    }
    // Either way the document is as it was.
    EXPECT_EQ(ProgramImageOf(frame), image);
    EXPECT_EQ(FrameAccess::ListNormal(frame)->GetItemCount(), size_t(1 + c.normal));
}

INSTANTIATE_TEST_SUITE_P(Steps, ProgramCommand,
                         testing::Values(CommandCase{"EmptyDocument8Bytes", 0, 0, true},
                                         CommandCase{"TwentyNormal128Bytes", 20, 0, true},
                                         CommandCase{"TenAndTen128Bytes", 10, 10, true},
                                         CommandCase{"TwentyOneNormal134Bytes", 21, 0, false},
                                         CommandCase{"ElevenAndTen134Bytes", 11, 10, false},
                                         CommandCase{"TwentyOneSwitched134Bytes", 0, 21, false}),
                         [](const testing::TestParamInfo<CommandCase>& p) { return std::string(p.param.name); });

TEST(ProgramCommandAgain, BuildsANewImageFromTheCurrentRows)
{
    MainFrame* frame = OpenMainFrame();
    wxTEST_DIALOG(Click(FrameAccess::Program(frame)), ExpectProgrammer(80));
    AddSteps(frame, 0, 1);
    wxTEST_DIALOG(Click(FrameAccess::Program(frame)), ExpectProgrammer(140));
}

// The dialog shown as it is during ShowModal, on a real event loop.
class Dialog : public testing::Test {
protected:
    void SetUp() override { m_frame = OpenMainFrame(); }

    MainFrame* m_frame = nullptr;
};

TEST_F(Dialog, OpensWithTheRestPicture)
{
    std::unique_ptr<ScreenProgrammerDialog> dialog = ShowProgrammer(m_frame, {0x57});
    ASSERT_TRUE(dialog);
    Panel panel(dialog.get());
    EXPECT_FALSE(panel.BlackHalfIsLight());
    EXPECT_TRUE(panel.WhiteHalfIsLight());
}

TEST_F(Dialog, PanelSplitsAtHalfItsWidth)
{
    std::unique_ptr<ScreenProgrammerDialog> dialog = ShowProgrammer(m_frame, {0x57});
    ASSERT_TRUE(dialog);
    ScreenProgrammer* screen = DialogAccess::Screen(dialog.get());
    screen->SetSize(wxSize(301, 60));
    screen->Refresh();
    screen->Update();
    Pump();
    const wxPoint origin = screen->GetScreenPosition();
    auto light = [&](int column) { return ScreenIsLight(origin + wxPoint(column, 30)); };
    // Left half columns 0..149 black, right half 150..300 white; both
    // rectangles have the default pen's one-pixel black outline.
    EXPECT_FALSE(light(1));
    EXPECT_FALSE(light(149));
    EXPECT_FALSE(light(150)) << "the right half's outline";
    EXPECT_TRUE(light(151));
    EXPECT_TRUE(light(299));
    EXPECT_FALSE(light(300));
}

TEST_F(Dialog, FullTransmissionCountsDownThenSendsTheImage)
{
    const Bytes image = {0xA5, 0x3C};
    std::unique_ptr<ScreenProgrammerDialog> dialog = ShowProgrammer(m_frame, image);
    ASSERT_TRUE(dialog);
    Watcher watch(dialog.get());

    Click(DialogAccess::StartStop(dialog.get()));
    EXPECT_EQ(DialogAccess::StartStop(dialog.get())->GetLabel(), wxT("Stop"));
    ASSERT_TRUE(watch.Until([&] { return watch.Status() == "Programming...Done"; }, 20000));

    EXPECT_EQ(watch.Statuses(), (std::vector<std::string>{"Ready to program", "Starting in...3", "Starting in...2",
                                                          "Starting in...1", "Programming...", "Programming...Done"}));
    // The countdown moves neither the panel nor the gauge; the first byte
    // sets "Programming..." with the gauge's first step, then the flips come.
    for (const Watcher::Seen& seen : watch.Log()) {
        if (seen.status.rfind("Starting in", 0) == 0) {
            EXPECT_EQ(seen.gauge, 0) << seen.status;
            EXPECT_FALSE(seen.blackHalfLight) << seen.status;
        }
    }
    const Watcher::Seen* firstMove = watch.First([](const Watcher::Seen& s) { return s.gauge > 0; });
    ASSERT_NE(firstMove, nullptr);
    EXPECT_EQ(firstMove->status, "Programming...");
    EXPECT_EQ(firstMove->gauge, 1);
    EXPECT_FALSE(firstMove->blackHalfLight);
    // The gauge only grows, one step per phase; never past the range.
    int previous = 0;
    for (const Watcher::Seen& seen : watch.Log()) {
        EXPECT_GE(seen.gauge, previous);
        previous = seen.gauge;
    }
    EXPECT_EQ(previous, 20);

    // Done: "Start", full gauge, rest picture.
    EXPECT_EQ(DialogAccess::StartStop(dialog.get())->GetLabel(), wxT("Start"));
    EXPECT_EQ(DialogAccess::Gauge(dialog.get())->GetValue(), 20);
    EXPECT_FALSE(Panel(dialog.get()).BlackHalfIsLight());
    EXPECT_TRUE(Panel(dialog.get()).WhiteHalfIsLight());

    // And what was on the screen is the image, byte for byte.
    const Reception reception = DecodeLine(watch.Samples());
    ASSERT_EQ(reception.transmissions.size(), 1u);
    EXPECT_EQ(reception.transmissions[0].bytes, image);
    EXPECT_FALSE(reception.transmissions[0].brokenOff);
}

TEST_F(Dialog, StopDuringTheCountdownFlipsNothing)
{
    std::unique_ptr<ScreenProgrammerDialog> dialog = ShowProgrammer(m_frame, {0xFF});
    ASSERT_TRUE(dialog);
    Watcher watch(dialog.get());
    Click(DialogAccess::StartStop(dialog.get()));
    ASSERT_TRUE(watch.Until([&] { return watch.Status() == "Starting in...2"; }, 5000));
    Click(DialogAccess::StartStop(dialog.get()));
    EXPECT_EQ(DialogAccess::Status(dialog.get())->GetLabel(), wxT("Programming...Stopped"));
    EXPECT_EQ(DialogAccess::StartStop(dialog.get())->GetLabel(), wxT("Start"));

    // Past the end of the countdown pass under way and well into where the
    // first byte would have been.
    watch.For(2500);
    EXPECT_EQ(watch.Statuses().back(), "Programming...Stopped");
    for (const Watcher::Seen& seen : watch.Log()) {
        EXPECT_FALSE(seen.blackHalfLight);
        EXPECT_EQ(seen.gauge, 0);
    }
    EXPECT_TRUE(DecodeLine(watch.Samples()).transmissions.empty());
}

struct RestartCase {
    const char* name;
    int pauseMs;  // between Stop and Start; 0: within the phase under way
};

void PrintTo(const RestartCase& c, std::ostream* out)
{
    *out << c.name;
}

class Restart : public Dialog, public testing::WithParamInterface<RestartCase> {};

TEST_P(Restart, StartStopStartSendsFromTheFirstByte)
{
    const Bytes image = {0x57, 0xC3, 0x0F};
    std::unique_ptr<ScreenProgrammerDialog> dialog = ShowProgrammer(m_frame, image);
    ASSERT_TRUE(dialog);
    Watcher watch(dialog.get());
    wxButton* startStop = DialogAccess::StartStop(dialog.get());
    wxGauge* gauge = DialogAccess::Gauge(dialog.get());

    Click(startStop);
    // Stop in byte 1's phase 3, while the panel shows the inverted picture.
    ASSERT_TRUE(watch.Until([&] { return gauge->GetValue() >= 14; }, 10000));
    EXPECT_TRUE(Panel(dialog.get()).BlackHalfIsLight());
    Click(startStop);
    const int stoppedAt = gauge->GetValue();
    // The stop puts the rest picture up at once, and the gauge keeps its value.
    EXPECT_FALSE(Panel(dialog.get()).BlackHalfIsLight());
    EXPECT_TRUE(Panel(dialog.get()).WhiteHalfIsLight());
    EXPECT_EQ(DialogAccess::Status(dialog.get())->GetLabel(), wxT("Programming...Stopped"));
    if (GetParam().pauseMs > 0) {
        watch.For(GetParam().pauseMs);
        EXPECT_EQ(gauge->GetValue(), stoppedAt);
    }

    Click(startStop);
    EXPECT_EQ(gauge->GetValue(), 0);
    EXPECT_EQ(startStop->GetLabel(), wxT("Stop"));
    const std::size_t restartedAt = watch.Log().size();
    ASSERT_TRUE(watch.Until([&] { return watch.Status() == "Programming...Done"; }, 20000));

    EXPECT_EQ(watch.Statuses(restartedAt),
              (std::vector<std::string>{"Programming...Stopped", "Starting in...3", "Starting in...2",
                                        "Starting in...1", "Programming...", "Programming...Done"}));
    EXPECT_EQ(gauge->GetValue(), 30);

    const Reception reception = DecodeLine(watch.Samples());
    ASSERT_EQ(reception.transmissions.size(), 2u);
    EXPECT_TRUE(reception.transmissions[0].brokenOff);
    EXPECT_EQ(reception.transmissions[0].bytes, Bytes{0x57});
    EXPECT_EQ(reception.transmissions[1].bytes, image);
}

INSTANTIATE_TEST_SUITE_P(Pauses, Restart,
                         testing::Values(RestartCase{"WithinThePhase", 0}, RestartCase{"AfterAPause", 300}),
                         [](const testing::TestParamInfo<RestartCase>& p) { return std::string(p.param.name); });

TEST_F(Dialog, StopDuringTheLastBitStillEndsDone)
{
    // The last bit of 0x80 is a 1: a 100 ms segment to press Stop in.
    std::unique_ptr<ScreenProgrammerDialog> dialog = ShowProgrammer(m_frame, {0x80});
    ASSERT_TRUE(dialog);
    Watcher watch(dialog.get());
    Click(DialogAccess::StartStop(dialog.get()));
    // The gauge is full when the last byte's tenth phase begins.
    ASSERT_TRUE(watch.Until([&] { return DialogAccess::Gauge(dialog.get())->GetValue() == 10; }, 10000));
    Click(DialogAccess::StartStop(dialog.get()));
    EXPECT_EQ(DialogAccess::Status(dialog.get())->GetLabel(), wxT("Programming...Stopped"));

    ASSERT_TRUE(watch.Until([&] { return watch.Status() == "Programming...Done"; }, 5000));
    EXPECT_EQ(DialogAccess::StartStop(dialog.get())->GetLabel(), wxT("Start"));
    EXPECT_EQ(DialogAccess::Gauge(dialog.get())->GetValue(), 10);
    watch.For(200);
    EXPECT_FALSE(Panel(dialog.get()).BlackHalfIsLight());
    EXPECT_TRUE(Panel(dialog.get()).WhiteHalfIsLight());
    EXPECT_EQ(watch.Status(), "Programming...Done");
}

}  // namespace
