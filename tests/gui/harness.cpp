#include "harness.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <wx/dialog.h>

namespace {

std::vector<LetModalRun*> g_letRun;

// Any toolkit assert (a wrong sizer flag, an unexpected modal dialog, ...)
// fails the running test instead of opening a dialog.
void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg)
{
    ADD_FAILURE_AT(file.utf8_string().c_str(), line)
        << "toolkit assert in " << func.utf8_string() << ": " << cond.utf8_string() << " " << msg.utf8_string();
}

// Modal dialogs that no test expected are refused at once, so a test fails
// instead of hanging; wxTEST_DIALOG's own hook comes first while it runs.
class RefuseUnexpectedDialogs : public wxModalDialogHook {
protected:
    int Enter(wxDialog* dialog) override
    {
        if (LetModalRun::Lets(dialog)) {
            return wxID_NONE;
        }
        ADD_FAILURE() << "unexpected modal dialog: " << dialog->GetClassInfo()->GetClassName() << " \""
                      << dialog->GetTitle().utf8_string() << "\"";
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}
};

// Leaves no window of one test behind for the next.
class CloseWindowsAfterEachTest : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo&) override
    {
        driver::DestroyAllWindows();
        driver::ForgetConfig();
    }
};

// --display-backend=NAME, taken out of the arguments: the GDK backend to
// run on instead of X11. A test starts its own program again with it to
// see the editor on another display system.
std::string TakeBackendOption(int& argc, char** argv)
{
    static const char kOption[] = "--display-backend=";
    std::string backend = "x11";
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], kOption, sizeof kOption - 1) == 0) {
            backend = argv[i] + sizeof kOption - 1;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    argv[argc] = nullptr;
    return backend;
}

}  // namespace

LetModalRun::LetModalRun(std::function<bool(wxDialog*)> match) : m_match(std::move(match))
{
    g_letRun.push_back(this);
}

LetModalRun::~LetModalRun()
{
    g_letRun.erase(std::remove(g_letRun.begin(), g_letRun.end(), this), g_letRun.end());
}

bool LetModalRun::Lets(wxDialog* dialog)
{
    return std::any_of(g_letRun.begin(), g_letRun.end(), [dialog](LetModalRun* let) { return let->m_match(dialog); });
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const std::string backend = TakeBackendOption(argc, argv);
    // The X server is the one DISPLAY names: scripts/test.sh starts a private Xvfb.
    driver::Toolkit toolkit(argc, argv, "halvet-gui", backend);
    if (!toolkit.Started()) {
        return 1;
    }
    wxSetAssertHandler(FailOnAssert);
    driver::SetProblemReporter([](const std::string& what) { ADD_FAILURE() << what; });
    RefuseUnexpectedDialogs refuse;
    refuse.Register();
    testing::UnitTest::GetInstance()->listeners().Append(new CloseWindowsAfterEachTest());

    const int result = RUN_ALL_TESTS();
    refuse.Unregister();
    return result;
}
