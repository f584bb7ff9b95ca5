// End to end: the real main window's Program command opens the programmer,
// Start sends, and halvet-rx, a process of its own watching the X server as
// the controller watches the screen, receives exactly the bytes of the
// document's program image with both checksums verified.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <wx/bmpbuttn.h>
#include <wx/checkbox.h>
#include <wx/clrpicker.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "harness.h"
#include "test_programmer_watch.h"

extern char** environ;

using namespace harness;

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string Hex(const Bytes& bytes)
{
    std::string text;
    char buffer[4];
    for (std::uint8_t byte : bytes) {
        std::snprintf(buffer, sizeof buffer, "%02X", byte);
        text += (text.empty() ? "" : " ") + std::string(buffer);
    }
    return text;
}

// Pumps like a modal loop that wakes up for each hand-over: the flips are
// timed by the GUI thread's answers, and the receiver measures them.
bool PumpBriskly(const std::function<bool()>& cond, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        Pump();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// halvet-rx, run as the user would, its output in a file.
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

class Receiver {
public:
    Receiver()
    {
        m_outputPath = MakeTempDir("rx") + "/output.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, m_outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<std::string> args = {HALVET_RX_TOOL, "--timeout", "90"};
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, HALVET_RX_TOOL, &actions, nullptr, argv.data(), environ) != 0) {
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Receiver()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }

    bool Started() const { return m_pid > 0; }
    std::string Output() const { return ReadFile(m_outputPath); }
    // Pumps the loop until the receiver has found the panel.
    bool Watching(int timeoutMs)
    {
        return PumpUntil([this] { return Output().find("halvet-rx: watching") != std::string::npos; }, timeoutMs);
    }
    // Pumps the loop until the receiver has ended; its exit status, or -1.
    int Ended(int timeoutMs)
    {
        int status = -1;
        PumpUntil(
            [&] {
                int raw = 0;
                if (m_pid > 0 && waitpid(m_pid, &raw, WNOHANG) == m_pid) {
                    m_pid = -1;
                    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
                    return true;
                }
                return false;
            },
            timeoutMs);
        return status;
    }

private:
    std::string m_outputPath;
    pid_t m_pid = -1;
};

// Runs the dialog that the Program command opened: shows it (the testing
// hook stands in for ShowModal's loop), lets halvet-rx find its panel,
// presses Start, waits for "Programming...Done" and leaves with Exit.
class SendToReceiver : public wxExpectModalBase<ScreenProgrammerDialog, SendToReceiver> {
public:
    explicit SendToReceiver(Bytes expected) : m_expected(std::move(expected)) {}

protected:
    int OnInvoked(ScreenProgrammerDialog* dialog) const override
    {
        EXPECT_EQ(DialogParts::Gauge(dialog)->GetRange(), int(10 * m_expected.size()));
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
            Receiver receiver;
            EXPECT_TRUE(receiver.Started());
            if (!receiver.Watching(20000)) {
                ADD_FAILURE() << "halvet-rx did not find the panel:\n" << receiver.Output();
                return wxID_CANCEL;
            }
            Click(DialogParts::StartStop(dialog));
            EXPECT_TRUE(PumpBriskly(
                [&] { return DialogParts::Status(dialog)->GetLabel().StartsWith(wxT("Starting in...")); }, 5000));
            EXPECT_TRUE(PumpBriskly(
                [&] { return DialogParts::Status(dialog)->GetLabel() == wxT("Programming...Done"); }, 60000));
            status = receiver.Ended(20000);
            output = receiver.Output();
            if (status == 0 || LongestSamplingGapMs(output) <= kBlindGapMs) {
                break;
            }
            std::printf("attempt %d: the receiver was blind for %.1f ms; sending again\n%s", attempt,
                        LongestSamplingGapMs(output), output.c_str());
        }

        EXPECT_EQ(status, 0) << output;
        const std::string bytesLine = "bytes (" + std::to_string(m_expected.size()) + "): " + Hex(m_expected) + "\n";
        EXPECT_NE(output.find(bytesLine), std::string::npos) << "expected " << bytesLine << output;
        EXPECT_NE(output.find("inner checksum ok, outer checksum ok"), std::string::npos) << output;
        EXPECT_NE(output.find("result: received and verified"), std::string::npos) << output;
        std::printf("%s", output.c_str());

        Click(ExitButton(dialog));
        return wxID_OK;
    }

private:
    Bytes m_expected;
};

class ProgrammerEndToEnd : public testing::Test {
protected:
    void SetUp() override { m_frame = OpenMainFrame(); }

    Bytes Image()
    {
        Bytes image;
        m_frame->BuildProgramImage(image);
        return image;
    }

    MainFrame* m_frame = nullptr;
};

TEST_F(ProgrammerEndToEnd, EmptyDocumentArrivesWhole)
{
    const Bytes image = Image();
    ASSERT_EQ(image, (Bytes{0x57, 0x05, 0x57, 0x03, 0x02, 0x02, 0x07, 0x6A}));
    wxTEST_DIALOG(Click(FrameParts::Program(m_frame)), SendToReceiver(image));
}

TEST_F(ProgrammerEndToEnd, TwoStepsArriveWhole)
{
    Click(FrameParts::AddNormal(m_frame));
    Click(FrameParts::AddSwitched(m_frame));
    // Make the steps differ from the new rows' defaults.
    auto* normal = dynamic_cast<ColorPanel*>(FrameParts::ListNormal(m_frame)->GetItem(size_t(1))->GetWindow());
    auto* switched = dynamic_cast<ColorPanel*>(FrameParts::ListSwitched(m_frame)->GetItem(size_t(1))->GetWindow());
    ASSERT_TRUE(normal && switched);
    RowParts::Picker(normal)->SetColour(wxColour(0xFF, 0x80, 0x00));
    RowParts::Picker(switched)->SetColour(wxColour(0x12, 0x34, 0x56));
    RowParts::Time(switched)->ChangeValue(wxT("2.5"));
    RowParts::Fade(switched)->SetValue(false);

    const Bytes image = Image();
    ASSERT_EQ(image.size(), 20u);
    wxTEST_DIALOG(Click(FrameParts::Program(m_frame)), SendToReceiver(image));
}

}  // namespace
