// Leaving the screen programmer in every state: Exit and the close box close
// the dialog at once, and destroying it ends the worker without hanging,
// also with reports of the worker still queued for the GUI thread. Each
// state is one the dialog shows (the test waits for it); every destruction
// runs under a watchdog.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <wx/gauge.h>
#include <wx/stattext.h>

#include "driver/programmer_watch.h"
#include "harness.h"

using namespace driver;

namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes kImage = {0x57, 0xFF};

// Far more than the longest the worker may take to notice (a countdown
// pass, one second), far less than the test's own time limit.
constexpr int kEndWithinS = 10;

// Destroys the dialog as the end of the Program command does, which ends
// the worker, then lets the loop run whatever may still be queued.
void Destroy(std::unique_ptr<ScreenProgrammerDialog>& dialog, const std::string& what)
{
    {
        Watchdog watchdog("destroying the dialog " + what, kEndWithinS);
        dialog.reset();
    }
    PumpFor(100);
}

// The main window; the driver keeps an event loop active while tests pump.
class ProgrammerExit : public testing::Test {
protected:
    void SetUp() override { m_frame = OpenMainFrame(); }
    MainFrame* m_frame = nullptr;
};

// Brings the shown dialog into the state to leave it in.
using Reach = std::function<bool(ScreenProgrammerDialog*, Watcher&, OtherClient&)>;

struct StateCase {
    const char* name;
    Reach reach;
    const char* status;  // what the dialog shows then
};

void PrintTo(const StateCase& c, std::ostream* out)
{
    *out << c.name;
}

int GaugeOf(ScreenProgrammerDialog* dialog)
{
    return DialogAccess::Gauge(dialog)->GetValue();
}

const StateCase kStates[] = {
    {"Idle", [](ScreenProgrammerDialog*, Watcher&, OtherClient&) { return true; }, "Ready to program"},
    {"Countdown",
     [](ScreenProgrammerDialog*, Watcher& w, OtherClient&) {
         return w.StartUntil([&] { return w.Status() == "Starting in...3"; });
     },
     "Starting in...3"},
    {"Sending",
     [](ScreenProgrammerDialog* d, Watcher& w, OtherClient&) { return w.StartUntil([&] { return GaugeOf(d) >= 4; }); },
     "Programming..."},
    {"Stopped",
     [](ScreenProgrammerDialog* d, Watcher& w, OtherClient&) {
         if (!w.StartUntil([&] { return GaugeOf(d) >= 3; })) {
             return false;
         }
         Click(DialogAccess::StartStop(d));
         return true;
     },
     "Programming...Stopped"},
    {"Done", [](ScreenProgrammerDialog*, Watcher& w, OtherClient&) { return w.StartToEnd(); }, "Programming...Done"},
    // Hidden while sending, then shown again: the failure as the user sees it.
    {"Failed",
     [](ScreenProgrammerDialog* d, Watcher& w, OtherClient& other) {
         return SendThenHide(d, w, Hiding::UnmappedByAnotherClient, other, 4) &&
                ShowAgain(d, Hiding::UnmappedByAnotherClient, other);
     },
     "Programming...Failed"},
};

enum class Way { ExitButton, CloseBox };

class LeaveIn : public ProgrammerExit, public testing::WithParamInterface<std::tuple<StateCase, Way>> {};

TEST_P(LeaveIn, ClosesAtOnceAndEndsTheWorker)
{
    const auto& [state, way] = GetParam();
    std::unique_ptr<ScreenProgrammerDialog> dialog = ShowProgrammer(m_frame, kImage);
    ASSERT_TRUE(dialog);
    Watcher watch(dialog.get());
    OtherClient other;
    ASSERT_TRUE(other.Connected());
    ASSERT_TRUE(state.reach(dialog.get(), watch, other)) << "did not reach " << state.name;
    ASSERT_EQ(DialogAccess::Status(dialog.get())->GetLabel().utf8_string(), state.status);

    if (way == Way::ExitButton) {
        Click(DialogAccess::Exit(dialog.get()));
        EXPECT_FALSE(dialog->IsShown());
    } else {
        // The window manager's request, from another client.
        other.CloseBox(dialog.get());
        EXPECT_TRUE(PumpUntil([&] { return !dialog->IsShown(); }, 5000));
    }
    EXPECT_TRUE(PumpUntil([&] { return !WindowIsViewable(dialog.get()); }, 5000)) << "still on the screen";
    Destroy(dialog, state.name);
    EXPECT_TRUE(IsAlive(m_frame));
}

INSTANTIATE_TEST_SUITE_P(States, LeaveIn,
                         testing::Combine(testing::ValuesIn(kStates), testing::Values(Way::ExitButton, Way::CloseBox)),
                         [](const testing::TestParamInfo<std::tuple<StateCase, Way>>& p) {
                             return std::string(std::get<0>(p.param).name) +
                                    (std::get<1>(p.param) == Way::ExitButton ? "ExitButton" : "CloseBox");
                         });

// The worker's reports (texts, the gauge) wait in the dialog's queue while
// the dialog is left and destroyed without the loop running in between:
// they are dropped with the dialog and touch nothing of it or the worker.
struct PendingCase {
    const char* name;
    // What the dialog shows when the loop stops running; the worker goes
    // on and reports the next pass.
    std::function<bool(ScreenProgrammerDialog*, Watcher&)> shown;
};

void PrintTo(const PendingCase& c, std::ostream* out)
{
    *out << c.name;
}

const PendingCase kPending[] = {
    // The next second of the countdown.
    {"CountdownSecond", [](ScreenProgrammerDialog*, Watcher& w) { return w.Status() == "Starting in...3"; }},
    // The next phase of a byte.
    {"BytePhase", [](ScreenProgrammerDialog* d, Watcher&) { return GaugeOf(d) >= 4; }},
    // The byte's last bit is on the screen; its closing flip comes next.
    {"ClosingFlip", [](ScreenProgrammerDialog* d, Watcher&) { return GaugeOf(d) >= 10; }},
};

enum class Leaving { ExitButton, Close };

class ReportsPending : public ProgrammerExit, public testing::WithParamInterface<std::tuple<PendingCase, Leaving>> {};

TEST_P(ReportsPending, DestroyingTheDialogEndsTheWorkerAndDropsThem)
{
    const auto& [pending, leaving] = GetParam();
    std::unique_ptr<ScreenProgrammerDialog> dialog = ShowProgrammer(m_frame, kImage);
    ASSERT_TRUE(dialog);
    Watcher watch(dialog.get());
    ASSERT_TRUE(watch.StartUntil([&] { return pending.shown(dialog.get(), watch); }));
    EXPECT_FALSE(TransferEnded(dialog.get()));

    // From here on the loop does not run: the worker's next report stays in
    // the dialog's queue once it is there.
    for (int i = 0; i < 3000 && !ReportQueued(dialog.get()); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(ReportQueued(dialog.get())) << "the worker reported nothing";
    // Exit, or the close box as the toolkit handles it: neither runs the loop.
    if (leaving == Leaving::ExitButton) {
        Click(DialogAccess::Exit(dialog.get()));
    } else {
        dialog->Close();
    }
    EXPECT_FALSE(dialog->IsShown());
    ASSERT_TRUE(ReportQueued(dialog.get())) << "the report was shown after all";
    Destroy(dialog, std::string("with a report of the worker queued at the ") + pending.name);
    EXPECT_TRUE(IsAlive(m_frame));
}

INSTANTIATE_TEST_SUITE_P(Sections, ReportsPending,
                         testing::Combine(testing::ValuesIn(kPending),
                                          testing::Values(Leaving::ExitButton, Leaving::Close)),
                         [](const testing::TestParamInfo<std::tuple<PendingCase, Leaving>>& p) {
                             return std::string(std::get<0>(p.param).name) +
                                    (std::get<1>(p.param) == Leaving::ExitButton ? "ExitButton" : "Close");
                         });

}  // namespace
