// End to end, on the desktop test bed: the real main window, Program, and
// the screen programmer's own modal loop driven from inside it as the
// user's clicks would arrive; halvet-rx, a process of its own, reads what
// the screen shows as the controller would.
//
// - A 20-step document (128 bytes) arrives byte-exact, in time, verified by
//   the receiver, and the dialog says "Programming...Done": on a plain X
//   server, under a compositing manager, with the X server's saver set to
//   cover the screen after 6 s without input, with xscreensaver set to
//   blank it after a minute, and on a screen that shows changes only at
//   its frames, 30 a second. Neither saver covers the screen meanwhile.
// - A dialog unmapped by another client, or a panel covered by another
//   window or by xscreensaver's blank while it sends, ends in
//   "Programming...Failed", never "Programming...Done"; Start then sends
//   the image whole.
// - The session's screen saver service is asked to inhibit at Start and
//   given its cookie back at Done, at Stop and at Exit.
// - On the Wayland desktops Debian ships, nested in the test's X server
//   (GNOME's mutter at 60 and 30 frames a second, with its screen cast;
//   weston, without one), the editor runs on their XWayland and never says
//   Done for a transfer the receiver did not verify; at 60 a second and on
//   weston the document arrives whole. A window over the panel, an X11 one
//   or a native Wayland one, fails the transfer there too.
//
// The machine is shared: a transfer may fail for its timing (a flash more
// than 20 ms late on the screen, which the receiver must have seen too), or
// the receiver may look away and be unable to judge it. Such a transfer is
// sent again, a bounded number of times, each retry logged with its reason.
// Only a transfer the receiver verified counts as whole; "Done" for one it
// saw go wrong fails the test at once.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/stattext.h>

#include "common/hex.h"
#include "desktop/desktop.h"
#include "desktop/document.h"
#include "desktop/programmer_session.h"
#include "driver/child_process.h"
#include "harness.h"
#include "session_bus.h"

// Last: Xlib's macros (None, Bool, Status) clash with C++ names.
#include <gdk/gdkx.h>
#undef Bool
#undef None
#undef Status

using namespace driver;
using desktop::Attempt;
using desktop::Condition;
using desktop::ProgrammerSession;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Every process on this test's session bus talks to the private one.
testing::Environment* const kBus = testing::AddGlobalTestEnvironment(new testbus::PrivateSessionBus);

// Each transfer at most this many times (see above). This machine is a
// virtual one on a shared host, whose processors now and then stop for
// some tens of milliseconds, both at once: a transfer of 90 s meets such a
// stop about every other time, and where it falls on a flip the flash is
// late on the screen, for any sender.
constexpr int kAttempts = 8;

// The Program command's dialog runs its own modal loop, past the hook that
// refuses unexpected dialogs.
bool IsProgrammer(wxDialog* dialog)
{
    return dynamic_cast<ScreenProgrammerDialog*>(dialog) != nullptr;
}

// Presses Program; returns once the session's script has closed the dialog.
void RunProgram(MainFrame* frame)
{
    LetModalRun letProgrammerRun(IsProgrammer);
    Click(FrameAccess::Program(frame));
}

// Three bytes of the image are on the screen, the transfer going on.
bool ThreeBytesSent(ScreenProgrammerDialog* dialog)
{
    return DialogAccess::Status(dialog)->GetLabel() == wxT("Programming...") &&
           DialogAccess::Gauge(dialog)->GetValue() >= 30;
}

std::string Describe(const std::vector<Attempt>& attempts)
{
    std::string text;
    for (std::size_t i = 0; i < attempts.size(); ++i) {
        text += "attempt " + std::to_string(i + 1) + ": " + attempts[i].end + " " + attempts[i].reason + "\n" +
                attempts[i].receiverOutput;
    }
    return text;
}

// The last attempt arrived whole: Done, and halvet-rx verified it: exactly
// these bytes off the screen, every segment judged within the margin,
// nothing flipped after them. No saver covered the screen in any attempt.
void ExpectSentWhole(const ProgrammerSession& session, const Bytes& image)
{
    EXPECT_FALSE(session.Failed()) << session.Failure();
    ASSERT_FALSE(session.Attempts().empty());
    const Attempt& last = session.Attempts().back();
    EXPECT_EQ(last.end, desktop::kDone) << Describe(session.Attempts());
    EXPECT_TRUE(last.Verified()) << Describe(session.Attempts());
    const std::string bytes = "bytes (" + std::to_string(image.size()) + "): " + HexBytes(image) + "\n";
    EXPECT_NE(last.receiverOutput.find(bytes), std::string::npos) << "expected " << bytes << last.receiverOutput;
    for (const Attempt& attempt : session.Attempts()) {
        EXPECT_FALSE(attempt.saverCameOn) << "the X server's saver covered the screen during a transfer";
        EXPECT_FALSE(attempt.blanked) << "xscreensaver blanked the screen during a transfer";
        // Not one transfer said Done for something the receiver saw go wrong.
        if (attempt.end == desktop::kDone) {
            EXPECT_NE(attempt.receiver, 1) << attempt.receiverOutput;
        }
    }
}

class DesktopTest : public testing::Test {
protected:
    void SetUp() override { m_frame = OpenMainFrame(); }

    // The document typed into the rows; its image as Program builds it.
    Bytes EnterDocument(int steps)
    {
        desktop::EnterDocument(m_frame, desktop::Document(steps));
        const Bytes image = ProgramImageOf(m_frame);
        EXPECT_EQ(image, desktop::DocumentImage(steps));
        return image;
    }

    MainFrame* m_frame = nullptr;
};

class TwentyStepDocument : public DesktopTest, public testing::WithParamInterface<Condition> {};

TEST_P(TwentyStepDocument, ArrivesWholeAndTheDialogSaysDone)
{
    desktop::Desktop bed(GetParam(), HALVET_DESKTOP_LOAD, MakeTempDir("desktop"));
    ASSERT_TRUE(bed.Ready()) << bed.Problem() << "\n" << bed.HelperOutput();
    testbus::ScreenSaverService saver;
    const Bytes image = EnterDocument(20);
    ASSERT_EQ(image.size(), 128u);

    ProgrammerSession session(HALVET_RX_TOOL, MakeTempDir("rx"));
    session.WaitForRestPicture();
    session.SendWhole(image, kAttempts);
    session.PressExit();
    RunProgram(m_frame);

    ExpectSentWhole(session, image);
    // Each Start asked the session's service to inhibit, and each end gave
    // the request back.
    EXPECT_TRUE(PumpUntil([&] { return saver.uninhibited.size() == saver.cookies.size(); }));
    EXPECT_EQ(saver.inhibits.size(), session.Attempts().size());
    EXPECT_EQ(saver.uninhibited, saver.cookies);
    if (GetParam() == Condition::Saver) {
        // Given back after the transfer: the saver counts idle time again.
        EXPECT_TRUE(desktop::SaverIsArmed(gdk_x11_display_get_xdisplay(gdk_display_get_default())));
    }
}

INSTANTIATE_TEST_SUITE_P(Desktops, TwentyStepDocument,
                         testing::Values(Condition::Plain, Condition::Compositor, Condition::Saver,
                                         Condition::XScreenSaver, Condition::Frames30),
                         [](const testing::TestParamInfo<Condition>& p) { return desktop::ConditionName(p.param); });

TEST_F(DesktopTest, ADialogHiddenWhileSendingFailsAndStartSendsItWhole)
{
    const Bytes image = EnterDocument(2);
    int gaugeAfterFailure = -1;

    ProgrammerSession session(HALVET_RX_TOOL, MakeTempDir("rx"));
    session.WaitForRestPicture();
    std::size_t hiddenAttempt = 0;
    session.PressStartUntil("three bytes sent", ThreeBytesSent, kAttempts);
    session.Do("note the attempt", [&](ScreenProgrammerDialog*) { hiddenAttempt = session.Attempts().size() - 1; });
    session.HideFor(1000);
    session.WaitForEnd(10000);
    session.Do("look at the gauge",
               [&](ScreenProgrammerDialog* dialog) { gaugeAfterFailure = DialogAccess::Gauge(dialog)->GetValue(); });
    session.WaitForRestPicture();
    session.SendWhole(image, kAttempts);
    session.PressExit();
    RunProgram(m_frame);

    EXPECT_FALSE(session.Failed()) << session.Failure();
    ASSERT_GE(session.Attempts().size(), 2u);
    ASSERT_LT(hiddenAttempt, session.Attempts().size());
    const Attempt& hidden = session.Attempts()[hiddenAttempt];
    // From the countdown on (before it, the end of an attempt before).
    const std::vector<std::string> statuses(hidden.statuses.begin() + 1, hidden.statuses.end());
    EXPECT_EQ(statuses, (std::vector<std::string>{"Starting in...3", "Starting in...2", "Starting in...1",
                                                  "Programming...", "Programming...Failed"}));
    EXPECT_EQ(hidden.reason, "The window was hidden or minimised while sending");
    EXPECT_GE(gaugeAfterFailure, 30) << "the gauge keeps its value";
    ExpectSentWhole(session, image);
}

// Something covers the panel while the dialog sends: the dialog stays mapped
// and viewable, but the screen no longer shows the flips.
struct CoverCase {
    const char* name;
    Condition condition;
    bool byXScreenSaver;  // its blank, forced on; else another client's window
};

void PrintTo(const CoverCase& c, std::ostream* out)
{
    *out << c.name;
}

class CoveredWhileSending : public DesktopTest, public testing::WithParamInterface<CoverCase> {};

TEST_P(CoveredWhileSending, FailsAndStartSendsItWhole)
{
    const CoverCase& c = GetParam();
    desktop::Desktop bed(c.condition, HALVET_DESKTOP_LOAD, MakeTempDir("desktop"));
    ASSERT_TRUE(bed.Ready()) << bed.Problem() << "\n" << bed.HelperOutput();
    const Bytes image = EnterDocument(2);
    XDisplay* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());

    ProgrammerSession session(HALVET_RX_TOOL, MakeTempDir("rx"));
    session.WaitForRestPicture();
    std::size_t coveredAttempt = 0;
    session.PressStartUntil("three bytes sent", ThreeBytesSent, kAttempts);
    session.Do("note the attempt", [&](ScreenProgrammerDialog*) { coveredAttempt = session.Attempts().size() - 1; });
    if (c.byXScreenSaver) {
        session.Do("blank the screen with xscreensaver",
                   [&](ScreenProgrammerDialog*) { ASSERT_TRUE(bed.XScreenSaver()->Command("-activate")); });
        session.WaitForEnd(10000);
        // The user moves the mouse: the blank goes.
        session.Do("end xscreensaver's blank",
                   [&](ScreenProgrammerDialog*) { bed.XScreenSaver()->Command("-deactivate"); });
    } else {
        session.CoverPanelFor(1000);
        session.WaitForEnd(10000);
    }
    session.WaitForRestPicture();
    session.SendWhole(image, kAttempts);
    session.PressExit();
    RunProgram(m_frame);

    EXPECT_FALSE(session.Failed()) << session.Failure();
    ASSERT_GE(session.Attempts().size(), 2u);
    ASSERT_LT(coveredAttempt, session.Attempts().size());
    const Attempt& covered = session.Attempts()[coveredAttempt];
    EXPECT_EQ(covered.end, desktop::kFailed) << covered.reason;
    if (c.byXScreenSaver) {
        // Going active, xscreensaver holds the X server up for some tens of
        // milliseconds before its blank shows: the flip of that moment may
        // show late, and the dialog fails on it first.
        const bool unseen = covered.reason.rfind("A flip did not show on the screen in time, in byte ", 0) == 0;
        const bool late = covered.reason.rfind("A flash came ", 0) == 0;
        EXPECT_TRUE(unseen || late) << covered.reason;
    } else {
        EXPECT_EQ(covered.reason.rfind("A flip did not show on the screen in time, in byte ", 0), 0u) << covered.reason;
    }
    // Covered once the gauge showed 30 phases: in byte 2 (from 0) or after.
    EXPECT_GE(covered.failedByte, 2);
    ExpectSentWhole(session, image);
    EXPECT_FALSE(desktop::XScreenSaverBlanked(display));
}

INSTANTIATE_TEST_SUITE_P(Covers, CoveredWhileSending,
                         testing::Values(CoverCase{"AnotherWindow", Condition::Plain, false},
                                         CoverCase{"XScreenSaversBlank", Condition::XScreenSaver, true}),
                         [](const testing::TestParamInfo<CoverCase>& p) { return std::string(p.param.name); });

// The editor on a nested desktop: desktop_bed starts it and the editor runs
// desktop_sender on its XWayland. Each attempt's line: its end, and what
// the receiver made of it.
struct NestedRun {
    std::optional<int> status;
    std::string output;
    std::vector<std::string> attempts;  // "END[ - REASON]; receiver: VERDICT"
};

NestedRun RunNested(const std::string& condition, const std::vector<std::string>& senderArgs)
{
    std::vector<std::string> args = {HALVET_DESKTOP_BED, condition, HALVET_DESKTOP_SENDER};
    args.insert(args.end(), senderArgs.begin(), senderArgs.end());
    const std::string output = MakeTempDir("nested") + "/out.txt";
    ChildProcess child({args, {}, {}, output});
    NestedRun run;
    run.status = child.Wait(20 * 60 * 1000);
    run.output = child.Output();
    std::size_t at = 0;
    while ((at = run.output.find("\nattempt ", at)) != std::string::npos) {
        const std::size_t from = run.output.find(": ", at) + 2;
        const std::size_t to = run.output.find('\n', from);
        run.attempts.push_back(run.output.substr(from, to - from));
        at = to;
    }
    return run;
}

bool IsDone(const std::string& attempt)
{
    return attempt.rfind(desktop::kDone, 0) == 0;
}

// Not one Done the receiver saw go wrong; where `whole`, the last attempt
// Done and verified.
void ExpectHonest(const NestedRun& run, bool whole)
{
    ASSERT_TRUE(run.status.has_value()) << "the nested run did not end\n" << run.output;
    ASSERT_FALSE(run.attempts.empty()) << run.output;
    for (const std::string& attempt : run.attempts) {
        if (IsDone(attempt)) {
            EXPECT_EQ(attempt.find("receiver: not verified"), std::string::npos) << "Done, not verified\n"
                                                                                 << run.output;
            EXPECT_EQ(attempt.find("receiver: silent"), std::string::npos) << run.output;
        }
    }
    if (whole) {
        EXPECT_EQ(*run.status, 0) << run.output;
        EXPECT_TRUE(IsDone(run.attempts.back())) << run.output;
        EXPECT_NE(run.attempts.back().find("receiver: verified"), std::string::npos) << run.output;
    }
}

struct NestedCase {
    const char* name;
    const char* condition;
    // Arrives whole within the attempts: nested at 30 a second, mutter's
    // own frame clock shows a 50 ms segment now and then 22 ms off even for
    // the bed's plain flasher, so there only honesty is asked for.
    bool whole;
};

void PrintTo(const NestedCase& c, std::ostream* out)
{
    *out << c.name;
}

class OnANestedDesktop : public testing::TestWithParam<NestedCase> {};

TEST_P(OnANestedDesktop, TwentyStepsAreNeverDoneUnverified)
{
    const NestedCase& c = GetParam();
    const NestedRun run = RunNested(c.condition, {"20", "--attempts", std::to_string(kAttempts)});
    std::printf("%s", run.output.substr(run.output.find("\nattempt ") + 1).c_str());
    ExpectHonest(run, c.whole);
}

INSTANTIATE_TEST_SUITE_P(Desktops, OnANestedDesktop,
                         testing::Values(NestedCase{"Gnome60", "gnome-wayland60", true},
                                         NestedCase{"Gnome30", "gnome-wayland30", false},
                                         NestedCase{"Weston", "weston", true}),
                         [](const testing::TestParamInfo<NestedCase>& p) { return std::string(p.param.name); });

// Covered once three bytes are out, for 2 s, by another X client's window
// or a native Wayland window: Failed, with a reason the screen or the X
// server gave; then the image sent whole.
struct NestedCoverCase {
    const char* name;
    const char* condition;
    const char* cover;                 // x11 or wayland
    std::vector<std::string> reasons;  // how the covered transfer's reason may begin
};

void PrintTo(const NestedCoverCase& c, std::ostream* out)
{
    *out << c.name;
}

class CoveredOnANestedDesktop : public testing::TestWithParam<NestedCoverCase> {};

TEST_P(CoveredOnANestedDesktop, FailsAndStartSendsItWhole)
{
    const NestedCoverCase& c = GetParam();
    const NestedRun run = RunNested(c.condition, {"2", "--cover", c.cover});
    ExpectHonest(run, true);
    ASSERT_GE(run.attempts.size(), 2u) << run.output;
    const std::string& covered = run.attempts.front();
    const bool given = std::any_of(c.reasons.begin(), c.reasons.end(), [&](const std::string& reason) {
        return covered.rfind(std::string(desktop::kFailed) + " - " + reason, 0) == 0;
    });
    EXPECT_TRUE(given) << run.output;
}

INSTANTIATE_TEST_SUITE_P(
    Covers, CoveredOnANestedDesktop,
    testing::Values(
        // The screen cast shows the cover: the flip under it does not show,
        // or (a fullscreen window taking the output over) the compositor
        // shows the flip before it late.
        NestedCoverCase{"GnomeX11Window", "gnome-wayland60", "x11", {"A flip did not show", "A flash came"}},
        NestedCoverCase{"GnomeWaylandWindow", "gnome-wayland60", "wayland", {"A flip did not show", "A flash came"}},
        // No screen cast: the X server's stacking order, and the focus
        // the Wayland window takes.
        NestedCoverCase{"WestonX11Window", "weston", "x11", {"Another window covered the panel while sending"}},
        NestedCoverCase{"WestonWaylandWindow", "weston", "wayland", {"Another window took the focus while sending"}}),
    [](const testing::TestParamInfo<NestedCoverCase>& p) { return std::string(p.param.name); });

TEST_F(DesktopTest, TheScreenSaverServiceIsInhibitedFromStartToDoneStopAndExit)
{
    testbus::ScreenSaverService saver;
    const Bytes image = EnterDocument(0);
    auto sending = [](ScreenProgrammerDialog* dialog) {
        return DialogAccess::Status(dialog)->GetLabel() == wxT("Programming...");
    };
    auto inhibited = [&saver](std::size_t n) {
        return [&saver, n](ScreenProgrammerDialog*) { return saver.inhibits.size() == n; };
    };
    auto given = [&saver](std::size_t n) {
        return [&saver, n](ScreenProgrammerDialog*) { return saver.uninhibited.size() == n; };
    };
    std::vector<std::size_t> givenBackWhileSending;
    auto note = [&](ScreenProgrammerDialog*) { givenBackWhileSending.push_back(saver.uninhibited.size()); };

    ProgrammerSession session(HALVET_RX_TOOL, MakeTempDir("rx"));
    // The nth Start: Inhibit is called, and nothing more is given back
    // while the transfer sends.
    auto startSending = [&](std::size_t n) {
        session.PressStart();
        session.WaitUntil("Inhibit at Start " + std::to_string(n), inhibited(n));
        session.WaitUntil("sending", sending);
        session.Do("note what was given back", note);
    };
    session.WaitForRestPicture();
    startSending(1);
    session.WaitForEnd(30000);
    session.WaitUntil("UnInhibit at Done", given(1));
    startSending(2);
    session.PressStop();
    session.WaitForEnd(5000);
    session.WaitUntil("UnInhibit at Stop", given(2));
    startSending(3);
    session.PressExit();
    RunProgram(m_frame);

    EXPECT_FALSE(session.Failed()) << session.Failure();
    EXPECT_TRUE(PumpUntil([&] { return saver.uninhibited.size() == 3; })) << "no UnInhibit at Exit";
    EXPECT_EQ(givenBackWhileSending, (std::vector<std::size_t>{0, 1, 2}));
    ASSERT_EQ(saver.inhibits.size(), 3u);
    EXPECT_EQ(saver.inhibits[0], "Halvet / Programming the controller through the screen");
    EXPECT_EQ(saver.uninhibited, saver.cookies);
    ASSERT_EQ(session.Attempts().size(), 3u);
    // On a busy shared machine the first transfer may fail for its timing;
    // it gives the request back all the same.
    const Attempt& first = session.Attempts()[0];
    EXPECT_TRUE(first.end == desktop::kDone || first.FailedOnTiming() ||
                first.reason.rfind("A flip did not show", 0) == 0)
        << first.end << " " << first.reason;
    EXPECT_EQ(session.Attempts()[1].end, desktop::kStopped);
}

}  // namespace
