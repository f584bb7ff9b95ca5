// The Program command when the system refuses the transmitter its thread:
// one clear box, and no dialog without a worker behind its Start button.
// A process of its own: the refusal comes from a limit on the process's
// address space, which no thread stack the process made before may meet.
// glibc keeps the stacks of ended threads for the next ones (a GLib worker
// that ended would give the transmitter its stack): ctest runs it with
// GLIBC_TUNABLES=glibc.pthread.stack_cache_size=0.
#include <sys/resource.h>

#include <cstdint>
#include <fstream>
#include <string>

#include <wx/msgdlg.h>

#include "harness.h"

using namespace driver;

namespace {

// The process's address space now, from the kernel's own count.
std::uint64_t AddressSpaceBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmSize:", 0) == 0) {
            return std::stoull(line.substr(7)) * 1024;
        }
    }
    return 0;
}

// While it lives, the process may grow by `room` bytes of address space:
// enough for the dialog's windows, not for a thread's stack (8 MiB).
class AddressSpaceLimit {
public:
    explicit AddressSpaceLimit(std::uint64_t room)
    {
        getrlimit(RLIMIT_AS, &m_before);
        const rlimit limit{rlim_t(AddressSpaceBytes() + room), m_before.rlim_max};
        m_set = setrlimit(RLIMIT_AS, &limit) == 0;
    }
    ~AddressSpaceLimit() { setrlimit(RLIMIT_AS, &m_before); }
    bool Set() const { return m_set; }

private:
    rlimit m_before{};
    bool m_set = false;
};

class ExpectNoThread : public wxExpectModalBase<wxMessageDialog, ExpectNoThread> {
protected:
    int OnInvoked(wxMessageDialog* box) const override
    {
        EXPECT_EQ(box->GetCaption(), wxT("Programming - Error"));
        EXPECT_EQ(box->GetMessage().rfind(wxT("The screen programmer could not start"), 0), 0u)
            << box->GetMessage().utf8_string();
        EXPECT_TRUE(box->GetMessageDialogStyle() & wxICON_ERROR);
        return wxID_OK;
    }
};

// The dialog opens; it is left at once.
class ExpectProgrammer : public wxExpectModalBase<ScreenProgrammerDialog, ExpectProgrammer> {
protected:
    int OnInvoked(ScreenProgrammerDialog* dialog) const override
    {
        EXPECT_TRUE(dialog->TransmitterRuns());
        return wxID_OK;
    }
};

TEST(ProgramCommand, WithoutAThreadSaysSoAndOpensNoDialog)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer reserves the address space the limit would take away";
#endif
    MainFrame* frame = OpenMainFrame();
    {
        AddressSpaceLimit limit(4 << 20);
        ASSERT_TRUE(limit.Set());
        // Any dialog but the box fails the test.
        wxTEST_DIALOG(Click(FrameAccess::Program(frame)), ExpectNoThread());
    }
    // With the limit gone the command works again.
    wxTEST_DIALOG(Click(FrameAccess::Program(frame)), ExpectProgrammer());
    EXPECT_TRUE(IsAlive(frame));
}

}  // namespace
