// The Program command and the screen programmer dialog on the real windows:
// the size limit, the dialog as it opens, and the transmitter wired to the
// dialog: what the dialog shows, the panel as the screen shows it when the
// test waits for a state, and what the worker recorded of every flip it
// drew and saw. What comes after each pass, Start and Stop is the
// sequence's, tested without a toolkit; these tests wait on what the
// dialog shows and never act inside a phase, nor judge a sampling of the
// screen that could miss a flip (the end-to-end group decodes the screen,
// with a receiver of its own). The worker flips the panel on its own
// connection while the test pumps or not; the dialog's texts and gauge
// follow when the test pumps.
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

#include "common/x11_pixels.h"
#include "driver/programmer_watch.h"
#include "harness.h"
#include "programmer/screen_programmer.h"

// Last: Xlib's macros (None, Bool, Status) clash with C++ names.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#undef Bool
#undef None
#undef Status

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
        EXPECT_NE(dynamic_cast<MainFrame*>(box->GetParent()), nullptr);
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

// The longest reasons a failed transfer gives, with the widest figures: a
// 128-byte image failing in its last byte.
const char* const kLongestReasons[] = {
    "The window was hidden or minimised while sending",
    "The panel could not be drawn on the screen",
    "The screen was blanked or switched off while sending",
    "The panel is not on the screen",
    "The panel could not be seen on the screen: is something covering it?",
    "The display server could not be reached",
    "A flip did not show on the screen in time, in byte 128 of 128",
    "A flash came 9999 to 99999 ms early, in byte 128 of 128",
    "A flash came up to 99999 ms late, in byte 128 of 128",
    "Timing was checked at the display server only",
};

// Each shows whole in the dialog: wrapped within the width of its line,
// and in no more lines than the dialog keeps for it.
TEST_F(Dialog, EveryReasonShowsWhole)
{
    std::unique_ptr<ScreenProgrammerDialog> dialog = ShowProgrammer(m_frame, {0x57});
    ASSERT_TRUE(dialog);
    wxStaticText* line = DialogAccess::Reason(dialog.get());
    GtkWidget* label = static_cast<GtkWidget*>(line->GetHandle());
    ASSERT_TRUE(GTK_IS_LABEL(label));
    for (const char* reason : kLongestReasons) {
        DialogAccess::ShowReason(dialog.get(), wxString::FromUTF8(reason));
        PumpFor(50);
        EXPECT_EQ(line->GetLabel(), wxString::FromUTF8(reason)) << "the text itself is not changed";
        GtkAllocation area;
        gtk_widget_get_allocation(label, &area);
        PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(label));
        int width = 0;
        int height = 0;
        pango_layout_get_pixel_size(layout, &width, &height);
        EXPECT_LE(width, area.width) << reason;
        EXPECT_LE(height, area.height) << reason;
        EXPECT_LE(pango_layout_get_line_count(layout), 2) << reason;
    }
}

// The panel's pixels on the screen, each light (true) or dark.
std::vector<bool> PanelPixels(ScreenProgrammer* screen)
{
    const wxPoint at = screen->GetScreenPosition();
    const wxSize size = screen->GetSize();
    XDisplay* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    const std::optional<RgbPixels> pixels = ReadScreenPixels(display, at.x, at.y, size.GetWidth(), size.GetHeight());
    std::vector<bool> light;
    if (pixels) {
        for (int y = 0; y < pixels->height; ++y) {
            for (int x = 0; x < pixels->width; ++x) {
                light.push_back(pixels->Brightness(x, y) >= 0.5);
            }
        }
    }
    return light;
}

std::size_t Differing(const std::vector<bool>& a, const std::vector<bool>& b)
{
    std::size_t differing = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        differing += a[i] != b[i];
    }
    return differing;
}

// The worker draws its two pictures itself, on its own connection; the
// panel paints the current one whenever the toolkit asks. Both must be the
// same pixels, or a repaint in the middle of a transfer would show the
// controller a flip of its own.
TEST_F(Dialog, TheWorkerDrawsBothPicturesAsThePanelPaintsThem)
{
    // Long bits, and enough of them for a slow build's looks to catch one.
    std::unique_ptr<ScreenProgrammerDialog> dialog = ShowProgrammer(m_frame, {0xFF, 0xFF, 0xFF, 0xFF});
    ASSERT_TRUE(dialog);
    ScreenProgrammer* screen = DialogAccess::Screen(dialog.get());
    const std::vector<bool> restPainted = PanelPixels(screen);
    ASSERT_FALSE(restPainted.empty());

    // The inverted picture as the worker drew it. The X server reads the
    // pixels in one go, between two of the worker's drawings.
    const wxSize size = screen->GetSize();
    const std::size_t blackHalf = std::size_t(size.GetHeight() / 2 * size.GetWidth() + size.GetWidth() / 4);
    Watcher watch(dialog.get());
    std::vector<bool> invertedDrawn;
    auto caught = [&] { return invertedDrawn.size() > blackHalf && invertedDrawn[blackHalf]; };
    ASSERT_TRUE(watch.StartUntil([&] {
        if (!caught() && DialogAccess::Gauge(dialog.get())->GetValue() >= 3) {
            invertedDrawn = PanelPixels(screen);
        }
        return caught();
    }));
    ASSERT_TRUE(watch.Until([&] { return TransferEnded(dialog.get()); }, 20000));
    ASSERT_EQ(watch.Status(), "Programming...Done") << DialogAccess::Reason(dialog.get())->GetLabel();
    // Done leaves the rest picture of the worker's closing flip up.
    const std::vector<bool> restDrawn = PanelPixels(screen);

    PanelAccess::Inverted(screen) = true;
    screen->Refresh();
    screen->Update();
    Pump();
    const std::vector<bool> invertedPainted = PanelPixels(screen);
    PanelAccess::Inverted(screen) = false;
    screen->Refresh();
    screen->Update();

    EXPECT_EQ(Differing(restDrawn, restPainted), 0u);
    EXPECT_EQ(Differing(invertedDrawn, invertedPainted), 0u);
    EXPECT_GT(Differing(restPainted, invertedPainted), restPainted.size() / 2) << "two different pictures";
}

// The statuses of the latest attempt, from its countdown on (before it the
// status of the previous end is still up).
std::vector<std::string> StatusesOfTheAttempt(const Watcher& watch)
{
    std::vector<std::string> statuses = watch.Statuses(watch.AttemptBegan());
    if (!statuses.empty() && statuses.front().rfind("Starting in", 0) != 0) {
        statuses.erase(statuses.begin());
    }
    return statuses;
}

const std::vector<std::string> kCountdownToDone = {"Starting in...3", "Starting in...2", "Starting in...1",
                                                   "Programming...", "Programming...Done"};

// What the worker saw the screen show in the latest attempt decodes to the
// image, whole, every flip of it seen.
void ExpectTheScreenShowed(ScreenProgrammerDialog* dialog, const Bytes& image)
{
    EXPECT_TRUE(EveryFlipShown(dialog));
    const Reception reception = RecordedReception(dialog);
    ASSERT_EQ(reception.transmissions.size(), 1u);
    EXPECT_EQ(reception.transmissions[0].bytes, image);
    EXPECT_FALSE(reception.transmissions[0].brokenOff);
}

TEST_F(Dialog, StartCountsDownThenSendsTheImage)
{
    const Bytes image = {0xA5, 0x3C};
    std::unique_ptr<ScreenProgrammerDialog> dialog = ShowProgrammer(m_frame, image);
    ASSERT_TRUE(dialog);
    Watcher watch(dialog.get());
    wxButton* startStop = DialogAccess::StartStop(dialog.get());

    ASSERT_TRUE(watch.StartToEnd());
    ASSERT_EQ(watch.Status(), "Programming...Done") << DialogAccess::Reason(dialog.get())->GetLabel();

    const std::size_t from = watch.AttemptBegan();
    // Right after the click the button says "Stop"; the countdown follows.
    EXPECT_EQ(watch.Log()[from].button, "Stop");
    EXPECT_EQ(StatusesOfTheAttempt(watch), kCountdownToDone);
    // The countdown moves neither the panel nor the gauge; the first byte
    // sets "Programming..." with the gauge's first step, then the flips come.
    int previous = 0;
    bool moved = false;
    for (std::size_t i = from; i < watch.Log().size(); ++i) {
        const Watcher::Seen& seen = watch.Log()[i];
        if (seen.status.rfind("Starting in", 0) == 0) {
            EXPECT_EQ(seen.gauge, 0) << seen.status;
            EXPECT_FALSE(seen.blackHalfLight) << seen.status;
        }
        if (!moved && seen.gauge > 0) {
            moved = true;
            EXPECT_EQ(seen.status, "Programming...");
            EXPECT_EQ(seen.gauge, 1);
            EXPECT_FALSE(seen.blackHalfLight);
        }
        // The gauge only grows, one step per phase.
        EXPECT_GE(seen.gauge, previous);
        previous = seen.gauge;
    }
    EXPECT_EQ(previous, 20);

    // Done: "Start", full gauge, rest picture, no reason line.
    EXPECT_EQ(startStop->GetLabel(), wxT("Start"));
    EXPECT_EQ(DialogAccess::Gauge(dialog.get())->GetValue(), 20);
    EXPECT_EQ(DialogAccess::Reason(dialog.get())->GetLabel(), wxString());
    EXPECT_FALSE(Panel(dialog.get()).BlackHalfIsLight());
    EXPECT_TRUE(Panel(dialog.get()).WhiteHalfIsLight());

    // And what was on the screen is the image, byte for byte.
    ExpectTheScreenShowed(dialog.get(), image);
}

TEST_F(Dialog, StopDuringTheCountdownFlipsNothing)
{
    std::unique_ptr<ScreenProgrammerDialog> dialog = ShowProgrammer(m_frame, {0xFF});
    ASSERT_TRUE(dialog);
    Watcher watch(dialog.get());
    ASSERT_TRUE(watch.StartUntil([&] { return watch.Status() == "Starting in...2"; }));
    Click(DialogAccess::StartStop(dialog.get()));
    EXPECT_EQ(DialogAccess::Status(dialog.get())->GetLabel(), wxT("Programming...Stopped"));
    EXPECT_EQ(DialogAccess::StartStop(dialog.get())->GetLabel(), wxT("Start"));

    // Past the end of the countdown pass under way and well into where the
    // first byte would have been: nothing may happen there.
    watch.For(2500);
    EXPECT_EQ(watch.Statuses().back(), "Programming...Stopped");
    for (const Watcher::Seen& seen : watch.Log()) {
        EXPECT_FALSE(seen.blackHalfLight);
        EXPECT_EQ(seen.gauge, 0);
    }
    EXPECT_TRUE(DialogAccess::Thread(dialog.get())->Flips().empty());
}

TEST_F(Dialog, StopWhileSendingRestsThePanelAndStartSendsTheWholeImageAgain)
{
    const Bytes image = {0x57, 0xC3};
    std::unique_ptr<ScreenProgrammerDialog> dialog = ShowProgrammer(m_frame, image);
    ASSERT_TRUE(dialog);
    Watcher watch(dialog.get());
    wxButton* startStop = DialogAccess::StartStop(dialog.get());
    wxGauge* gauge = DialogAccess::Gauge(dialog.get());
    Panel panel(dialog.get());

    // In byte 1, while the panel shows the inverted picture.
    ASSERT_TRUE(watch.StartUntil([&] { return gauge->GetValue() > 10 && panel.BlackHalfIsLight(); }));
    Click(startStop);
    const int stoppedAt = gauge->GetValue();
    EXPECT_EQ(DialogAccess::Status(dialog.get())->GetLabel(), wxT("Programming...Stopped"));
    EXPECT_EQ(startStop->GetLabel(), wxT("Start"));
    // The rest picture comes up at once; the gauge keeps its value.
    EXPECT_TRUE(watch.Until([&] { return panel.ShowsRest(); }, 1000));
    // The screen showed byte 0 whole and broke off in byte 1.
    const Reception stopped = RecordedReception(dialog.get());
    ASSERT_EQ(stopped.transmissions.size(), 1u);
    EXPECT_TRUE(stopped.transmissions[0].brokenOff);
    EXPECT_EQ(stopped.transmissions[0].bytes, Bytes{0x57});

    // The phase under way ends in the worker; nothing more shows.
    watch.For(300);
    EXPECT_EQ(gauge->GetValue(), stoppedAt);
    EXPECT_EQ(watch.Status(), "Programming...Stopped");
    EXPECT_FALSE(panel.BlackHalfIsLight());

    ASSERT_TRUE(watch.StartToEnd());
    ASSERT_EQ(watch.Status(), "Programming...Done") << DialogAccess::Reason(dialog.get())->GetLabel();
    // The Start set the gauge back to 0 at once, and the whole countdown came.
    EXPECT_EQ(watch.Log()[watch.AttemptBegan()].gauge, 0);
    EXPECT_EQ(StatusesOfTheAttempt(watch), kCountdownToDone);
    EXPECT_EQ(gauge->GetValue(), 20);
    ExpectTheScreenShowed(dialog.get(), image);
}

TEST_F(Dialog, StopDuringTheLastBitStillEndsDone)
{
    std::unique_ptr<ScreenProgrammerDialog> dialog = ShowProgrammer(m_frame, {0x80});
    ASSERT_TRUE(dialog);
    Watcher watch(dialog.get());
    wxGauge* gauge = DialogAccess::Gauge(dialog.get());
    for (int attempt = 1;; ++attempt) {
        // The gauge is full when the last bit (100 ms) is on the screen. A
        // Stop then says "Programming...Stopped" until the closing flip,
        // which still comes; or, when the closing flip beat the click, the
        // click finds the transfer over and changes nothing.
        ASSERT_TRUE(watch.StartUntil([&] { return gauge->GetValue() == 10; }));
        Click(DialogAccess::StartStop(dialog.get()));
        ASSERT_TRUE(watch.Until(
            [&] { return TransferEnded(dialog.get()) && watch.Status() != "Programming...Stopped"; }, 5000));
        if (!FailedOnTiming(dialog.get())) {
            break;
        }
        ASSERT_TRUE(RetryAfterTiming(dialog.get(), attempt));
    }
    EXPECT_EQ(watch.Status(), "Programming...Done") << DialogAccess::Reason(dialog.get())->GetLabel();
    EXPECT_EQ(DialogAccess::StartStop(dialog.get())->GetLabel(), wxT("Start"));
    EXPECT_EQ(gauge->GetValue(), 10);
    EXPECT_FALSE(Panel(dialog.get()).BlackHalfIsLight());
    EXPECT_TRUE(Panel(dialog.get()).WhiteHalfIsLight());
    ExpectTheScreenShowed(dialog.get(), {0x80});
}

TEST_F(Dialog, StartRightAfterAStopDuringTheLastBitBeginsAtRest)
{
    std::unique_ptr<ScreenProgrammerDialog> dialog = ShowProgrammer(m_frame, {0x80});
    ASSERT_TRUE(dialog);
    Watcher watch(dialog.get());
    wxGauge* gauge = DialogAccess::Gauge(dialog.get());
    Panel panel(dialog.get());
    ASSERT_TRUE(watch.StartUntil([&] { return gauge->GetValue() == 10; }));
    Click(DialogAccess::StartStop(dialog.get()));
    // The last bit (inverted) may still be up, its closing flip to come.

    ASSERT_TRUE(watch.StartToEnd());
    ASSERT_EQ(watch.Status(), "Programming...Done") << DialogAccess::Reason(dialog.get())->GetLabel();
    // The Start put the rest picture up at once, so the first flip of the
    // new transfer changes what the screen shows; the old closing flip
    // never came after it.
    const Watcher::Seen& started = watch.Log()[watch.AttemptBegan()];
    EXPECT_FALSE(started.blackHalfLight);
    EXPECT_EQ(started.gauge, 0);
    EXPECT_EQ(StatusesOfTheAttempt(watch), kCountdownToDone);
    ExpectTheScreenShowed(dialog.get(), {0x80});
}

// The dialog goes out of sight while it sends: the transfer fails at once
// and says why, and a new Start sends the image whole.
class HiddenWhileSending : public Dialog, public testing::WithParamInterface<Hiding> {};

TEST_P(HiddenWhileSending, FailsAndStartSendsTheWholeImageAgain)
{
    const Bytes image = {0x57, 0xC3};
    std::unique_ptr<ScreenProgrammerDialog> dialog = ShowProgrammer(m_frame, image);
    ASSERT_TRUE(dialog);
    Watcher watch(dialog.get());
    OtherClient other;
    ASSERT_TRUE(other.Connected());
    wxGauge* gauge = DialogAccess::Gauge(dialog.get());

    ASSERT_TRUE(SendThenHide(dialog.get(), watch, GetParam(), other, 4));
    EXPECT_FALSE(WindowIsViewable(dialog.get()));
    EXPECT_EQ(DialogAccess::Status(dialog.get())->GetLabel(), wxT("Programming...Failed"));
    EXPECT_NE(DialogAccess::Reason(dialog.get())->GetLabel(), wxString());
    EXPECT_EQ(DialogAccess::Reason(dialog.get())->GetLabel(), wxT("The window was hidden or minimised while sending"));
    EXPECT_EQ(DialogAccess::StartStop(dialog.get())->GetLabel(), wxT("Start"));
    const int failedAt = gauge->GetValue();
    EXPECT_GE(failedAt, 4);
    EXPECT_LT(failedAt, 20);
    // The worker ends the phase under way; nothing moves after the failure.
    watch.For(300);
    EXPECT_EQ(gauge->GetValue(), failedAt);
    EXPECT_EQ(watch.Status(), "Programming...Failed");

    // Back on the screen: the rest picture, the gauge where it stopped.
    ASSERT_TRUE(ShowAgain(dialog.get(), GetParam(), other));
    EXPECT_EQ(gauge->GetValue(), failedAt);
    EXPECT_EQ(DialogAccess::Status(dialog.get())->GetLabel(), wxT("Programming...Failed"));

    ASSERT_TRUE(watch.StartToEnd());
    ASSERT_EQ(watch.Status(), "Programming...Done") << DialogAccess::Reason(dialog.get())->GetLabel();
    EXPECT_EQ(DialogAccess::Reason(dialog.get())->GetLabel(), wxString());
    EXPECT_EQ(StatusesOfTheAttempt(watch), kCountdownToDone);
    EXPECT_EQ(gauge->GetValue(), 20);
    ExpectTheScreenShowed(dialog.get(), image);
}

// Something covers the panel from before Start: the screen never shows the
// rest picture, and the transfer fails before its first flip instead of
// flashing into the cover. Uncovered, Start sends the image whole.
TEST_F(Dialog, APanelCoveredBeforeTheFirstFlipFailsAndSendsNothing)
{
    const Bytes image = {0x57, 0xC3};
    std::unique_ptr<ScreenProgrammerDialog> dialog = ShowProgrammer(m_frame, image);
    ASSERT_TRUE(dialog);
    OtherClient other;
    ASSERT_TRUE(other.Connected());
    other.Cover(dialog.get());
    Watcher watch(dialog.get());
    Click(DialogAccess::StartStop(dialog.get()));
    ASSERT_TRUE(watch.Until([&] { return TransferEnded(dialog.get()); }, 10000));
    EXPECT_EQ(watch.Status(), "Programming...Failed");
    EXPECT_EQ(DialogAccess::Reason(dialog.get())->GetLabel(),
              wxT("The panel could not be seen on the screen: is something covering it?"));
    // The first byte began; its first flip was never drawn.
    EXPECT_EQ(DialogAccess::Gauge(dialog.get())->GetValue(), 2);
    EXPECT_TRUE(WindowIsViewable(dialog.get()));

    other.Uncover();
    ASSERT_TRUE(watch.Until([&] { return Panel(dialog.get()).ShowsRest(); }, 5000));
    ASSERT_TRUE(watch.StartToEnd());
    ASSERT_EQ(watch.Status(), "Programming...Done") << DialogAccess::Reason(dialog.get())->GetLabel();
    ExpectTheScreenShowed(dialog.get(), image);
}

INSTANTIATE_TEST_SUITE_P(Ways, HiddenWhileSending,
                         testing::Values(Hiding::UnmappedByAnotherClient, Hiding::HiddenByTheToolkit),
                         [](const testing::TestParamInfo<Hiding>& p) { return std::string(HidingName(p.param)); });

}  // namespace
