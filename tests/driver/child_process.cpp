/*
 * Starts a program with posix_spawn and follows it by polling. The constructor prepares arguments,
 * environment and output; the waits and the destructor then go through Ended, which reaps the
 * child without blocking and keeps its status in m_status. A child can be reaped just once, so
 * later calls answer from that stored status.
 */
#include "driver/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "driver/driver.h"

extern char** environ;

namespace driver {

namespace {

std::string NameOf(const std::string& entry)
{
    return entry.substr(0, entry.find('='));
}

// This process's environment with the options' changes.
std::vector<std::string> ChildEnvironment(const ChildProcess::Options& options)
{
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string name = NameOf(*entry);
        bool drop = false;
        for (const std::string& unset : options.unsetEnv) {
            drop = drop || name == unset;
        }
        for (const std::string& set : options.setEnv) {
            drop = drop || name == NameOf(set);
        }
        if (!drop) {
            env.push_back(*entry);
        }
    }
    // Appended after the filtering, so a name in both unsetEnv and setEnv ends up set. With A=1
    // inherited and A=2 in setEnv, the child gets A=2 alone.
    env.insert(env.end(), options.setEnv.begin(), options.setEnv.end());
    return env;
}

// The pointers borrow the strings' buffers, so texts must stay alive and unchanged while they are
// used; the closing null marks the end for posix_spawn.
std::vector<char*> Pointers(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

ChildProcess::ChildProcess(Options options) : m_options(std::move(options))
{
    if (m_options.args.empty()) {
        return;
    }
    std::vector<std::string> args = m_options.args;
    std::vector<std::string> env = ChildEnvironment(m_options);
    std::vector<char*> argv = Pointers(args);
    std::vector<char*> envp = Pointers(env);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!m_options.outputPath.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, m_options.outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Standard error shares the file offset of standard output, so the two do not overwrite
        // each other.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
        m_pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess()
{
    if (m_pid > 0 && !Ended()) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
}

bool ChildProcess::Ended()
{
    // A child that never started counts as ended, so the waits return at once, with no status.
    if (m_status || m_pid <= 0) {
        return true;
    }
    int raw = 0;
    if (waitpid(m_pid, &raw, WNOHANG) != m_pid) {
        return false;
    }
    // An exit with 3 gives 3; an end by SIGKILL, signal 9, gives 137.
    m_status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return true;
}

std::optional<int> ChildProcess::Wait(int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!Ended() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return m_status;
}

std::optional<int> ChildProcess::WaitPumping(int timeoutMs)
{
    PumpUntil([this] { return Ended(); }, timeoutMs);
    return m_status;
}

std::string ChildProcess::Output() const
{
    return m_options.outputPath.empty() ? std::string() : ReadFile(m_options.outputPath);
}

}  // namespace driver
