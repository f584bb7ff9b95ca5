#pragma once
// Running the save under strace, as the tests of saves killed or failed at
// a chosen system call do: save_once (the real save code, one file) as a
// child with its output read, and the calls of its save found in a trace.

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace strace_save {

// What a run of strace and save_once gave.
struct Outcome {
    int status = -1;     // strace's wait status: it ends as its tracee did
    std::string output;  // what save_once printed

    bool Killed() const { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }
    // save_once's four lines: saved or failed, the way, the reason, the backup.
    std::string Line(std::size_t index) const
    {
        std::size_t start = 0;
        for (std::size_t i = 0; i < index; ++i) {
            start = output.find('\n', start);
            if (start == std::string::npos) {
                return "";
            }
            ++start;
        }
        return output.substr(start, output.find('\n', start) - start);
    }
};

inline void PrintTo(const Outcome& outcome, std::ostream* os)
{
    *os << "status " << outcome.status << ", output \"" << outcome.output << "\"";
}

// Starts a program with its standard output into a pipe; the process and
// the pipe's reading end.
inline pid_t Start(const std::vector<std::string>& args, int& output)
{
    int channel[2];
    if (pipe2(channel, O_CLOEXEC) != 0) {
        return -1;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(channel[1], STDOUT_FILENO);
        std::vector<char*> argv;
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(channel[1]);
    output = channel[0];
    return pid;
}

inline Outcome Finish(pid_t pid, int output)
{
    Outcome outcome;
    char buffer[4096];
    for (ssize_t n; (n = read(output, buffer, sizeof buffer)) != 0;) {
        if (n > 0) {
            outcome.output.append(buffer, std::size_t(n));
        } else if (errno != EINTR) {
            break;
        }
    }
    close(output);
    while (waitpid(pid, &outcome.status, 0) < 0 && errno == EINTR) {
    }
    return outcome;
}

inline Outcome RunProgram(const std::vector<std::string>& args)
{
    int output = -1;
    const pid_t pid = Start(args, output);
    if (pid < 0) {
        return Outcome();
    }
    return Finish(pid, output);
}

// One system call of a save, as strace traced it.
struct Call {
    std::string name;
    unsigned ordinal = 0;  // among the calls of its name since the program started, as when= counts
    std::string line;
};

// The calls of the save in a trace of save_once: those between its two
// markers, the closing marker included (a kill there comes after the last
// call of the save).
inline std::vector<Call> SaveCalls(const std::string& traceFile)
{
    std::vector<Call> calls;
    std::map<std::string, unsigned> counts;
    std::ifstream trace(traceFile);
    bool inSave = false;
    for (std::string line; std::getline(trace, line);) {
        const std::size_t paren = line.find('(');
        if (line.rfind("+++", 0) == 0 || line.rfind("---", 0) == 0 || paren == std::string::npos) {
            continue;
        }
        Call call{line.substr(0, paren), ++counts[line.substr(0, paren)], line};
        if (line.find("/halvet-save-begins") != std::string::npos) {
            inSave = true;
        } else if (inSave) {
            calls.push_back(call);
            if (line.find("/halvet-save-ends") != std::string::npos) {
                break;
            }
        }
    }
    return calls;
}

// The first call of the save that `match` accepts; a test failure when
// there is none.
inline Call Find(const std::vector<Call>& calls, const std::function<bool(const Call&)>& match, const char* what)
{
    const auto found = std::find_if(calls.begin(), calls.end(), match);
    EXPECT_NE(found, calls.end()) << "no " << what << " among the save's calls";
    return found != calls.end() ? *found : Call{"none", 0, ""};
}

inline std::string When(const Call& call)
{
    return "when=" + std::to_string(call.ordinal);
}

// The calls on the file itself, as strace -y shows its descriptor.
inline std::function<bool(const Call&)> OnFile(const std::string& name, const std::string& path)
{
    return [name, path](const Call& call) {
        return call.name == name && call.line.find("<" + path + ">") != std::string::npos;
    };
}

}  // namespace strace_save
