#pragma once
// While a file is written, a file-size limit (RLIMIT_FSIZE) makes a write
// fail with EFBIG instead of killing the process with SIGXFSZ: killed, the
// editor would lose the unsaved document, and an in-place save could not
// put the old content back. The previous disposition returns afterwards.
// Files are written on one thread at a time; no other thread of the
// program writes files meanwhile. No toolkit here.

#include <signal.h>

class FileSizeSignalIgnored {
public:
    FileSizeSignalIgnored() noexcept
    {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        m_active = sigaction(SIGXFSZ, &ignore, &m_previous) == 0;
    }
    FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
    FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;
    ~FileSizeSignalIgnored()
    {
        if (m_active) {
            sigaction(SIGXFSZ, &m_previous, nullptr);
        }
    }

private:
    struct sigaction m_previous {};
    bool m_active = false;
};
