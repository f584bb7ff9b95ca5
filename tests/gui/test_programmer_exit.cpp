// Leaving the screen programmer in every state: Exit and the close box close
// the dialog at once, and destroying it ends the worker without hanging,
// including while the worker waits to hand the GUI thread a byte's closing
// flip. Every destruction runs under a watchdog.
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <wx/gauge.h>

#include "driver/programmer_watch.h"
#include "harness.h"

using namespace driver;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Far more than the longest the worker may take to notice (a countdown
// pass, one second), far less than the test's own time limit.
constexpr int kEndWithinS = 10;

enum class Way { ExitButton, CloseBox };

void Leave(ScreenProgrammerDialog* dialog, Way way)
{
    if (way == Way::ExitButton) {
        Click(DialogAccess::Exit(dialog));
    } else {
        dialog->Close();
    }
}

// Destroys the dialog as the end of the Program command does, which ends
// the worker, and lets whatever it had queued be dropped.
void Destroy(std::unique_ptr<ScreenProgrammerDialog>& dialog, const std::string& what)
{
    {
        Watchdog watchdog("destroying the dialog " + what, kEndWithinS);
        dialog.reset();
    }
    PumpFor(100);
}

struct ExitCase {
    const char* name;
    // Brings the shown dialog into the state to leave it in.
    std::function<bool(ScreenProgrammerDialog*, Watcher&)> reach;
};

void PrintTo(const ExitCase& c, std::ostream* out)
{
    *out << c.name;
}

bool Press(ScreenProgrammerDialog* dialog)
{
    Click(DialogAccess::StartStop(dialog));
    return true;
}

const ExitCase kStates[] = {
    {"Idle", [](ScreenProgrammerDialog*, Watcher&) { return true; }},
    {"Countdown",
     [](ScreenProgrammerDialog* d, Watcher& w) {
         return Press(d) && w.Until([&] { return w.Status() == "Starting in...3"; }, 5000);
     }},
    {"Sending",
     [](ScreenProgrammerDialog* d, Watcher& w) {
         return Press(d) && w.Until([&] { return DialogAccess::Gauge(d)->GetValue() >= 4; }, 10000);
     }},
    // The worker sleeps the byte's last bit, then hands over the closing flip
    // with no check in between: the destructor's wait must not lock it out.
    {"LastBitOfAByte",
     [](ScreenProgrammerDialog* d, Watcher& w) {
         return Press(d) && w.Until([&] { return DialogAccess::Gauge(d)->GetValue() == 20; }, 10000);
     }},
    {"Stopped",
     [](ScreenProgrammerDialog* d, Watcher& w) {
         return Press(d) && w.Until([&] { return DialogAccess::Gauge(d)->GetValue() >= 3; }, 10000) && Press(d);
     }},
    {"Done", [](ScreenProgrammerDialog* d,
                Watcher& w) { return Press(d) && w.Until([&] { return w.Status() == "Programming...Done"; }, 15000); }},
};

// The main window; the driver keeps an event loop active while tests pump.
class ProgrammerExit : public testing::Test {
protected:
    void SetUp() override { m_frame = OpenMainFrame(); }
    MainFrame* m_frame = nullptr;
};

class ExitIn : public ProgrammerExit, public testing::WithParamInterface<std::tuple<ExitCase, Way>> {};

TEST_P(ExitIn, ClosesAtOnceAndEndsTheWorker)
{
    const auto& [state, way] = GetParam();
    std::unique_ptr<ScreenProgrammerDialog> dialog = ShowProgrammer(m_frame, {0x57, 0xFF});
    ASSERT_TRUE(dialog);
    Watcher watch(dialog.get());
    ASSERT_TRUE(state.reach(dialog.get(), watch)) << "did not reach " << state.name;

    Leave(dialog.get(), way);
    EXPECT_FALSE(dialog->IsShown());
    Destroy(dialog, state.name);
    EXPECT_TRUE(IsAlive(m_frame));
}

INSTANTIATE_TEST_SUITE_P(States, ExitIn,
                         testing::Combine(testing::ValuesIn(kStates), testing::Values(Way::ExitButton, Way::CloseBox)),
                         [](const testing::TestParamInfo<std::tuple<ExitCase, Way>>& p) {
                             return std::string(std::get<0>(p.param).name) +
                                    (std::get<1>(p.param) == Way::ExitButton ? "ExitButton" : "CloseBox");
                         });

TEST_F(ProgrammerExit, DuringSendingAtRandomMomentsNeverHangs)
{
    std::mt19937 random(20240611);
    const Bytes image = {0x57, 0xFF, 0x00, 0xA5, 0x3C};
    for (int round = 0; round < 20; ++round) {
        const int delayMs = std::uniform_int_distribution<int>(0, 900)(random);
        SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(delayMs) + " ms into the sending");
        std::unique_ptr<ScreenProgrammerDialog> dialog = ShowProgrammer(m_frame, image);
        ASSERT_TRUE(dialog);
        Watcher watch(dialog.get());
        Click(DialogAccess::StartStop(dialog.get()));
        ASSERT_TRUE(watch.Until([&] { return watch.Status() == "Programming..."; }, 10000));
        watch.For(delayMs);
        Leave(dialog.get(), round % 2 ? Way::CloseBox : Way::ExitButton);
        EXPECT_FALSE(dialog->IsShown());
        Destroy(dialog, "in round " + std::to_string(round));
    }
}

}  // namespace
