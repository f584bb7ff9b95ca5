// The screen programmer on XWayland, whose root window has no pixels of its
// own (a rootless XWayland: the Wayland compositor shows the windows). The
// worker cannot read the screen back there, so it checks each flip at the
// display server, as before, and the dialog says so; the transfer still
// ends Done. The real main window runs in a process of its own (this
// program started again) on the XWayland of a headless weston that the test
// starts.
#include <memory>
#include <optional>
#include <regex>
#include <string>

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/stattext.h>

#include "driver/child_process.h"
#include "driver/programmer_watch.h"
#include "harness.h"

using namespace driver;

namespace {

// The child's mark: it runs on the weston's XWayland.
constexpr char kOnXWayland[] = "HALVET_TEST_ON_XWAYLAND";

// weston with its headless back end and XWayland, its sockets in a folder
// of the test's own. XWayland starts when the first X client connects.
class Weston {
public:
    Weston() : m_runtimeDir(MakeTempDir("weston-runtime"))
    {
        ChildProcess::Options options;
        options.args = {HALVET_WESTON,  "--backend=headless-backend.so",
                        "--xwayland",   "--socket=halvet-test",
                        "--width=1280", "--height=1024",
                        "--idle-time=0"};
        options.setEnv = {"XDG_RUNTIME_DIR=" + m_runtimeDir};
        options.unsetEnv = {"WAYLAND_DISPLAY", "DISPLAY"};
        options.outputPath = m_runtimeDir + "/weston.txt";
        m_server = std::make_unique<ChildProcess>(options);
        const std::regex listening("xserver listening on display (:[0-9]+)");
        PumpUntil(
            [&] {
                std::smatch match;
                const std::string output = m_server->Output();
                if (std::regex_search(output, match, listening)) {
                    m_display = match[1];
                }
                return !m_display.empty() || m_server->Wait(0).has_value();
            },
            20000);
    }

    bool Started() const { return !m_display.empty(); }
    std::string Output() const { return m_server->Output(); }
    std::vector<std::string> ClientEnvironment() const
    {
        return {"DISPLAY=" + m_display, "XDG_RUNTIME_DIR=" + m_runtimeDir, std::string(kOnXWayland) + "=1"};
    }

private:
    std::string m_runtimeDir;
    std::string m_display;
    std::unique_ptr<ChildProcess> m_server;
};

TEST(ScreenProgrammer, OnXWaylandChecksEachFlipAtTheServerAndSaysSo)
{
    const Weston weston;
    ASSERT_TRUE(weston.Started()) << "weston did not start XWayland:\n" << weston.Output();
    ChildProcess::Options options;
    options.args = {"/proc/self/exe", "--gtest_filter=OnXWayland.*"};
    options.setEnv = weston.ClientEnvironment();
    options.unsetEnv = {"WAYLAND_DISPLAY"};
    options.outputPath = MakeTempDir("xwayland-test") + "/output.txt";
    ChildProcess editor(options);
    ASSERT_TRUE(editor.Started());
    const std::optional<int> status = editor.Wait(120000);
    const std::string output = editor.Output();
    EXPECT_EQ(status, std::optional<int>(0)) << output << "\nweston:\n" << weston.Output();
    EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
    EXPECT_EQ(output.find("[  SKIPPED ]"), std::string::npos) << output;
}

TEST(OnXWayland, TheTransferEndsDoneCheckedAtTheServer)
{
    if (std::getenv(kOnXWayland) == nullptr) {
        GTEST_SKIP() << "runs on XWayland, in the process that the test above starts";
    }
    MainFrame* frame = OpenMainFrame();
    ScreenProgrammerDialog dialog(frame);
    dialog.SetProgramImage({0x57, 0xC3});
    dialog.Show();
    ASSERT_TRUE(PumpUntil([&] { return dialog.IsShownOnScreen(); }, 10000));
    // No screen cast here: said before Start, as soon as the dialog found.
    const wxString note = wxT("Timing was checked at the display server only");
    ASSERT_TRUE(PumpUntil([&] { return DialogAccess::Reason(&dialog)->GetLabel() == note; }, 15000));
    EXPECT_EQ(DialogAccess::Status(&dialog)->GetLabel(), wxT("Ready to program"));
    Click(DialogAccess::StartStop(&dialog));
    // And through the countdown and the sending.
    ASSERT_TRUE(PumpUntil([&] { return DialogAccess::Status(&dialog)->GetLabel() == wxT("Starting in...3"); }, 5000));
    EXPECT_EQ(DialogAccess::Reason(&dialog)->GetLabel(), note);
    ASSERT_TRUE(PumpUntil([&] { return TransferEnded(&dialog); }, 20000));
    EXPECT_EQ(DialogAccess::Status(&dialog)->GetLabel(), wxT("Programming...Done"))
        << DialogAccess::Reason(&dialog)->GetLabel();
    // The note stays with the transfer it speaks of.
    EXPECT_EQ(DialogAccess::Reason(&dialog)->GetLabel(), wxT("Timing was checked at the display server only"));
    EXPECT_EQ(DialogAccess::Gauge(&dialog)->GetValue(), 20);
}

}  // namespace
