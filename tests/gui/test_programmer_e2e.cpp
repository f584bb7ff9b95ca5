// End to end: the real main window's Program command opens the programmer,
// Start sends, and halvet-rx, a process of its own watching the X server as
// the controller watches the screen, receives exactly the bytes of the
// document's program image with both checksums verified.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <wx/bmpbuttn.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "common/hex.h"
#include "driver/child_process.h"
#include "driver/programmer_watch.h"
#include "harness.h"

using namespace driver;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Pumps like a modal loop that wakes up for each hand-over: the flips are
// timed by the GUI thread's answers, and the receiver measures them.
bool PumpBriskly(const std::function<bool()>& cond, int timeoutMs)
{
    return PumpUntil(cond, timeoutMs, std::chrono::microseconds(200));
}

// Half the shortest segment: a receiver that looked away for longer may
// have missed where a 50 ms segment ended.
constexpr double kBlindGapMs = 25.0;

// The receiver's own report of its longest pause between two looks.
double LongestSamplingGapMs(const std::string& output)
{
    const std::string key = "longest gap ";
    const std::size_t at = output.find(key);
    return at == std::string::npos ? 0.0 : std::atof(output.c_str() + at + key.size());
}

// halvet-rx watching the panel from a process of its own, its output in a file.
std::unique_ptr<ChildProcess> StartReceiver()
{
    ChildProcess::Options options;
    options.args = {HALVET_RX_TOOL, "--timeout", "90"};
    options.outputPath = MakeTempDir("rx") + "/output.txt";
    return std::make_unique<ChildProcess>(options);
}

// Runs the dialog that the Program command opened: shows it (the testing
// hook stands in for ShowModal's loop), lets halvet-rx find its panel,
// presses Start, waits for "Programming...Done" and leaves with Exit.
class SendToReceiver : public wxExpectModalBase<ScreenProgrammerDialog, SendToReceiver> {
public:
    explicit SendToReceiver(Bytes expected) : m_expected(std::move(expected)) {}

protected:
    int OnInvoked(ScreenProgrammerDialog* dialog) const override
    {
        EXPECT_EQ(DialogAccess::Gauge(dialog)->GetRange(), int(10 * m_expected.size()));
        dialog->Show();
        Panel panel(dialog);
        EXPECT_TRUE(PumpUntil([&] { return !panel.BlackHalfIsLight() && panel.WhiteHalfIsLight(); }));

        // The receiver is a second X client on a shared 2-core machine: when
        // it was itself descheduled for longer than half a short segment it
        // cannot tell a 0 from a 1, whatever the editor sent. Such a run says
        // nothing about the editor, so the same image is sent again (Start
        // after Done starts over from byte 0), at most twice more. A failure
        // the receiver saw without such a gap fails at once.
        int status = -1;
        std::string output;
        for (int attempt = 1; attempt <= 3; ++attempt) {
            const std::unique_ptr<ChildProcess> receiver = StartReceiver();
            EXPECT_TRUE(receiver->Started());
            const bool watching =
                PumpUntil([&] { return receiver->Output().find("halvet-rx: watching") != std::string::npos; }, 20000);
            if (!watching) {
                ADD_FAILURE() << "halvet-rx did not find the panel:\n" << receiver->Output();
                return wxID_CANCEL;
            }
            Click(DialogAccess::StartStop(dialog));
            EXPECT_TRUE(PumpBriskly(
                [&] { return DialogAccess::Status(dialog)->GetLabel().StartsWith(wxT("Starting in...")); }, 5000));
            EXPECT_TRUE(PumpBriskly(
                [&] { return DialogAccess::Status(dialog)->GetLabel() == wxT("Programming...Done"); }, 60000));
            status = receiver->WaitPumping(20000).value_or(-1);
            output = receiver->Output();
            if (status == 0 || LongestSamplingGapMs(output) <= kBlindGapMs) {
                break;
            }
            std::printf("attempt %d: the receiver was blind for %.1f ms; sending again\n%s", attempt,
                        LongestSamplingGapMs(output), output.c_str());
        }

        EXPECT_EQ(status, 0) << output;
        const std::string bytesLine =
            "bytes (" + std::to_string(m_expected.size()) + "): " + HexBytes(m_expected) + "\n";
        EXPECT_NE(output.find(bytesLine), std::string::npos) << "expected " << bytesLine << output;
        EXPECT_NE(output.find("inner checksum ok, outer checksum ok"), std::string::npos) << output;
        EXPECT_NE(output.find("result: received and verified"), std::string::npos) << output;
        std::printf("%s", output.c_str());

        Click(DialogAccess::Exit(dialog));
        return wxID_OK;
    }

private:
    Bytes m_expected;
};

class ProgrammerEndToEnd : public testing::Test {
protected:
    void SetUp() override { m_frame = OpenMainFrame(); }

    MainFrame* m_frame = nullptr;
};

TEST_F(ProgrammerEndToEnd, EmptyDocumentArrivesWhole)
{
    const Bytes image = ProgramImageOf(m_frame);
    ASSERT_EQ(image, (Bytes{0x57, 0x05, 0x57, 0x03, 0x02, 0x02, 0x07, 0x6A}));
    wxTEST_DIALOG(Click(FrameAccess::Program(m_frame)), SendToReceiver(image));
}

TEST_F(ProgrammerEndToEnd, TwoStepsArriveWhole)
{
    Click(FrameAccess::AddNormal(m_frame));
    Click(FrameAccess::AddSwitched(m_frame));
    // Make the steps differ from the new rows' defaults.
    SetRow(NormalRows(m_frame).at(0), "1", true, wxColour(0xFF, 0x80, 0x00));
    SetRow(SwitchedRows(m_frame).at(0), "2.5", false, wxColour(0x12, 0x34, 0x56));

    const Bytes image = ProgramImageOf(m_frame);
    ASSERT_EQ(image.size(), 20u);
    wxTEST_DIALOG(Click(FrameAccess::Program(m_frame)), SendToReceiver(image));
}

}  // namespace
