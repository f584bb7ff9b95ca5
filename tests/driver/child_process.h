#pragma once
// Another program run beside the driver's: the editor itself, the receiver,
// or the same test binary under another environment. Its standard output
// and error go to a file; it is killed when the object goes.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace driver {

class ChildProcess {
public:
    struct Options {
        std::vector<std::string> args;      // args[0]: the program's path
        std::vector<std::string> setEnv;    // "NAME=value", in place of this process's value
        std::vector<std::string> unsetEnv;  // names left out of this process's environment
        std::string outputPath;             // empty: this process's standard output and error
    };

    // Starts it; Started() says whether that worked.
    explicit ChildProcess(Options options);
    // Kills it when it is still running, and reaps it.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    // Its exit status (128 + the signal's number when a signal ended it), or
    // nothing when it has not ended within timeoutMs.
    std::optional<int> Wait(int timeoutMs);
    // The same, pumping the toolkit's event loop meanwhile, for a child that
    // watches this process's windows.
    std::optional<int> WaitPumping(int timeoutMs);
    // What it has written so far.
    std::string Output() const;

private:
    // Reaps it when it has ended.
    bool Ended();

    Options m_options;
    pid_t m_pid = -1;
    std::optional<int> m_status;
};

}  // namespace driver
