// The Program command when the editor runs on a display system other than
// X11, where a flip drawn outside a paint event may never reach the screen:
// a message box explains, and no programmer dialog opens. The real main
// window runs on GTK's broadway backend, in a process of its own (this
// program started again with --display-backend=broadway) against a
// broadwayd that the test starts.
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <wx/msgdlg.h>

#include "driver/child_process.h"
#include "harness.h"

#include <gdk/gdkbroadway.h>

using namespace driver;

namespace {

// broadwayd on the first free display number, its socket in a folder of
// the test's own and its web port on the loopback address only.
class Broadway {
public:
    Broadway() : m_runtimeDir(MakeTempDir("broadway-runtime"))
    {
        // A number is taken when its web port (8080 + the number) is in use:
        // broadwayd then ends at once.
        for (int number = 1; number <= 40; ++number) {
            ChildProcess::Options options;
            options.args = {HALVET_BROADWAYD, "--address", "127.0.0.1", ":" + std::to_string(number)};
            options.setEnv = {"XDG_RUNTIME_DIR=" + m_runtimeDir};
            options.outputPath = m_runtimeDir + "/broadwayd-" + std::to_string(number) + ".txt";
            auto server = std::make_unique<ChildProcess>(options);
            const bool listening = PumpUntil(
                [&] { return server->Output().find("Listening on") != std::string::npos || server->Wait(0); }, 10000);
            if (listening && !server->Wait(0)) {
                m_display = ":" + std::to_string(number);
                m_server = std::move(server);
                return;
            }
            m_failures += server->Output();
        }
    }

    bool Started() const { return m_server != nullptr; }
    // What the display numbers tried said, when none would do.
    const std::string& Failures() const { return m_failures; }
    // What a client needs in its environment to find it.
    std::vector<std::string> ClientEnvironment() const
    {
        return {"BROADWAY_DISPLAY=" + m_display, "XDG_RUNTIME_DIR=" + m_runtimeDir};
    }

private:
    std::string m_runtimeDir;
    std::string m_display;
    std::string m_failures;
    std::unique_ptr<ChildProcess> m_server;
};

TEST(ProgramCommand, OnAnotherDisplaySystemExplainsInsteadOfOpeningTheProgrammer)
{
    const Broadway broadway;
    ASSERT_TRUE(broadway.Started()) << "broadwayd did not start:\n" << broadway.Failures();
    ChildProcess::Options options;
    options.args = {"/proc/self/exe", "--gtest_filter=OnAnotherDisplaySystem.*", "--display-backend=broadway"};
    options.setEnv = broadway.ClientEnvironment();
    options.outputPath = MakeTempDir("broadway-test") + "/output.txt";
    ChildProcess editor(options);
    ASSERT_TRUE(editor.Started());
    const std::optional<int> status = editor.Wait(120000);
    const std::string output = editor.Output();
    EXPECT_EQ(status, std::optional<int>(0)) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
    EXPECT_EQ(output.find("[  SKIPPED ]"), std::string::npos) << output;
}

// The message box, exactly as the command shows it.
class ExpectNeedsX11 : public wxExpectModalBase<wxMessageDialog, ExpectNeedsX11> {
public:
    explicit ExpectNeedsX11(MainFrame* frame) : m_frame(frame) {}

protected:
    int OnInvoked(wxMessageDialog* box) const override
    {
        EXPECT_EQ(box->GetParent(), m_frame);
        EXPECT_EQ(box->GetCaption(), wxT("Programming - Error"));
        EXPECT_EQ(box->GetMessageDialogStyle() & (wxOK | wxCANCEL | wxYES_NO), long(wxOK));
        EXPECT_TRUE(box->GetMessageDialogStyle() & wxICON_ERROR);
        // What is missing, and how to get it.
        EXPECT_TRUE(box->GetMessage().Contains(wxT("needs an X11 display"))) << box->GetMessage();
        EXPECT_TRUE(box->GetMessage().Contains(wxT("GDK_BACKEND=x11"))) << box->GetMessage();
        return wxID_OK;
    }

private:
    MainFrame* m_frame;
};

TEST(OnAnotherDisplaySystem, ProgramExplainsInAMessageBoxAndOpensNoDialog)
{
    if (!GDK_IS_BROADWAY_DISPLAY(gdk_display_get_default())) {
        GTEST_SKIP() << "runs on broadway, in the process that the test above starts";
    }
    MainFrame* frame = OpenMainFrame();
    ASSERT_TRUE(frame->IsShownOnScreen());
    wxTEST_DIALOG(Click(FrameAccess::Program(frame)), ExpectNeedsX11(frame));
    Pump();
    for (wxWindow* window : wxTopLevelWindows) {
        EXPECT_EQ(dynamic_cast<ScreenProgrammerDialog*>(window), nullptr) << "a programmer dialog opened";
    }
    // The editor goes on as before.
    EXPECT_TRUE(IsAlive(frame));
    EXPECT_EQ(ProgramImageOf(frame).size(), 8u);
}

}  // namespace
