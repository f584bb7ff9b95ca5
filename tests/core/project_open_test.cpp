// Opening a project file by its path: what the path names is checked before
// anything is read, the size is bounded, and running out of memory is a
// result. A file the user may not read is in
// project_open_permissions_test.cpp.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "file_test_support.h"
#include "project/project_file.h"

using namespace file_test;

namespace {

std::string Fixture(const std::string& name)
{
    return std::string(HALVET_FIXTURES_DIR) + "/" + name;
}

// A project file of exactly `size` bytes: the example project, then spaces,
// which nothing reads after the root.
std::string PaddedExample(std::size_t size)
{
    std::string bytes = ReadFile(Fixture("example.hlv"));
    bytes.resize(size, ' ');
    return bytes;
}

// A real project with as many normal steps as fit below the size limit.
std::string LargestProject(std::size_t& steps)
{
    const std::string head = "<Halvet_RGB version=\"100\">\r\n\t<Normal>\r\n";
    const std::string step = "\t\t<Color ms=\"1000\" rgb=\"#FF0000\" fade=\"1\"/>\r\n";
    const std::string tail = "\t</Normal>\r\n\t<Input/>\r\n</Halvet_RGB>\r\n\r\n";
    steps = (kMaxProjectFileBytes - head.size() - tail.size()) / step.size();
    std::string bytes = head;
    for (std::size_t i = 0; i < steps; ++i) {
        bytes += step;
    }
    return bytes + tail;
}

// Binds a UNIX socket at `path`; the descriptor, kept open by the caller.
int BindSocket(const std::string& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd < 0 || path.size() >= sizeof address.sun_path) {
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Opens `path` in a child process and hands back the status and reason, so
// that an open that blocks fails the test (the child's alarm ends it)
// instead of hanging the run.
struct ChildOpen {
    bool finished = false;
    OpenStatus status = OpenStatus::CannotRead;
    std::string reason;
};

ChildOpen OpenInChild(const std::string& path)
{
    ChildOpen outcome;
    int channel[2];
    if (pipe(channel) != 0) {
        return outcome;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(channel[0]);
        alarm(30);
        try {
            const OpenedProject opened = OpenProjectFile(path);
            const std::string message = std::to_string(int(opened.status)) + " " + opened.reason;
            ssize_t ignored = write(channel[1], message.data(), message.size());
            static_cast<void>(ignored);  // a short message the parent reads whole, or the test fails
            _exit(0);
        } catch (...) {
            _exit(1);  // ends the child here, not in the test runner's copy of itself
        }
    }
    close(channel[1]);
    std::string message;
    char buffer[256];
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) {
        message.append(buffer, std::size_t(n));
    }
    close(channel[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    const std::size_t space = message.find(' ');
    if (WIFEXITED(status) && space != std::string::npos) {
        outcome.finished = true;
        outcome.status = OpenStatus(std::stoi(message.substr(0, space)));
        outcome.reason = message.substr(space + 1);
    }
    return outcome;
}

class ProjectOpen : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.Made()); }
    std::string Path(const std::string& name) const { return m_folder.Path(name); }
    TempFolder m_folder;
};

struct RefusalCase {
    const char* name;
    const char* path;  // a fixed path, or a name in the test's folder that SetUp makes
    OpenStatus status;
    const char* reason;
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProjectOpenRefusals : public ProjectOpen, public testing::WithParamInterface<RefusalCase> {
protected:
    void SetUp() override
    {
        ProjectOpen::SetUp();
        ASSERT_EQ(mkfifo(Path("pipe.hlv").c_str(), 0644), 0);
        ASSERT_EQ(symlink("pipe.hlv", Path("link-to-pipe.hlv").c_str()), 0);
        m_socket = BindSocket(Path("socket.hlv"));
        ASSERT_GE(m_socket, 0) << std::strerror(errno);
        ASSERT_EQ(mkdir(Path("folder.hlv").c_str(), 0755), 0);
        WriteFile(Path("over.hlv"), PaddedExample(kMaxProjectFileBytes + 1));
        // A gigabyte that takes no room: refused without being read.
        const int fd = open(Path("sparse.hlv").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, off_t(1) << 30), 0);
        close(fd);
    }
    void TearDown() override
    {
        if (m_socket >= 0) {
            close(m_socket);
        }
    }
    int m_socket = -1;
};

TEST_P(ProjectOpenRefusals, RefuseAtOnceWithAReason)
{
    const RefusalCase& c = GetParam();
    const std::string path = c.path[0] == '/' ? c.path : Path(c.path);
    const ChildOpen opened = OpenInChild(path);
    ASSERT_TRUE(opened.finished) << "the open did not come back";
    EXPECT_EQ(int(opened.status), int(c.status));
    EXPECT_EQ(opened.reason, c.reason);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ProjectOpenRefusals,
    testing::Values(RefusalCase{"NamedPipe", "pipe.hlv", OpenStatus::NotAFile, "a named pipe, not a file"},
                    RefusalCase{"LinkToANamedPipe", "link-to-pipe.hlv", OpenStatus::NotAFile,
                                "a named pipe, not a file"},
                    RefusalCase{"Zero", "/dev/zero", OpenStatus::NotAFile, "a device, not a file"},
                    RefusalCase{"Null", "/dev/null", OpenStatus::NotAFile, "a device, not a file"},
                    RefusalCase{"Socket", "socket.hlv", OpenStatus::NotAFile, "a socket, not a file"},
                    RefusalCase{"Folder", "folder.hlv", OpenStatus::NotAFile, "a folder, not a file"},
                    RefusalCase{"OneByteOverTheLimit", "over.hlv", OpenStatus::TooLarge,
                                "1048577 bytes, more than the 1048576 a project file may have"},
                    RefusalCase{"AGigabyte", "sparse.hlv", OpenStatus::TooLarge,
                                "1073741824 bytes, more than the 1048576 a project file may have"},
                    RefusalCase{"Missing", "missing.hlv", OpenStatus::CannotRead, "No such file or directory"},
                    RefusalCase{"BelowAFile", "over.hlv/a.hlv", OpenStatus::CannotRead, "Not a directory"},
                    RefusalCase{"NotAProject", HALVET_FIXTURES_DIR "/not_a_project.hlv", OpenStatus::NotAProject,
                                "not a Halvet RGB project file"}),
    [](const testing::TestParamInfo<RefusalCase>& p) { return std::string(p.param.name); });

TEST_F(ProjectOpen, AFileExactlyAtTheLimitLoads)
{
    WriteFile(Path("at.hlv"), PaddedExample(kMaxProjectFileBytes));
    const OpenedProject opened = OpenProjectFile(Path("at.hlv"));
    ASSERT_EQ(opened.status, OpenStatus::Loaded) << opened.reason;
    EXPECT_TRUE(opened.reason.empty());
    EXPECT_TRUE(opened.project.ok);
    EXPECT_EQ(opened.project.normal.size(), 2u);
}

// The limit is far above anything the controller can hold (20 steps).
TEST_F(ProjectOpen, TheLargestProjectBelowTheLimitLoadsWhole)
{
    std::size_t steps = 0;
    WriteFile(Path("large.hlv"), LargestProject(steps));
    ASSERT_GE(steps, 20000u);
    const OpenedProject opened = OpenProjectFile(Path("large.hlv"));
    ASSERT_EQ(opened.status, OpenStatus::Loaded) << opened.reason;
    EXPECT_EQ(opened.project.normal.size(), steps);
    EXPECT_TRUE(opened.project.skipped.empty());
}

TEST_F(ProjectOpen, ASymbolicLinkToAProjectLoads)
{
    ASSERT_EQ(symlink(Fixture("example.hlv").c_str(), Path("link.hlv").c_str()), 0);
    const OpenedProject opened = OpenProjectFile(Path("link.hlv"));
    ASSERT_EQ(opened.status, OpenStatus::Loaded) << opened.reason;
    EXPECT_EQ(opened.project.normal.size(), 2u);
}

// Backups that in-place saves left because they did not finish are found
// under their names beside the real file, whatever the file holds and
// through whichever link it is opened, and left where they are.
TEST_F(ProjectOpen, ReportsTheBackupsAnUnfinishedSaveLeft)
{
    ASSERT_EQ(mkdir(Path("real").c_str(), 0755), 0);
    // Reported by the path the kernel gives for the file.
    const std::string file = std::filesystem::canonical(Path("real")).string() + "/a.hlv";
    WriteFile(file, ReadFile(Fixture("example.hlv")));
    WriteFile(file + ".backup.hlv", "old");
    WriteFile(file + ".backup-3.hlv", "older");
    WriteFile(file + ".backup-x.hlv", "not a backup name");
    ASSERT_EQ(mkdir((file + ".backup-2.hlv").c_str(), 0755), 0);  // not a file
    ASSERT_EQ(symlink("real/a.hlv", Path("link.hlv").c_str()), 0);
    const std::vector<std::string> expected = {file + ".backup.hlv", file + ".backup-3.hlv"};

    const OpenedProject loaded = OpenProjectFile(Path("link.hlv"));
    EXPECT_EQ(loaded.status, OpenStatus::Loaded) << loaded.reason;
    EXPECT_EQ(loaded.backups, expected);

    WriteFile(file, "<Halvet_RGB version=\"100\">\r\n\t<Normal>\r\n\t\t<Color ms=\"15");
    const OpenedProject damaged = OpenProjectFile(file);
    EXPECT_EQ(damaged.status, OpenStatus::NotAProject);
    EXPECT_EQ(damaged.backups, expected);

    EXPECT_EQ(ReadFile(file + ".backup.hlv"), "old");
    EXPECT_EQ(Entries(Path("real")), (std::vector<std::string>{"a.hlv", "a.hlv.backup-2.hlv", "a.hlv.backup-3.hlv",
                                                               "a.hlv.backup-x.hlv", "a.hlv.backup.hlv"}));
    EXPECT_TRUE(OpenProjectFile(Fixture("example.hlv")).backups.empty());
}

TEST(ProjectOpenStream, AppliesTheSameLimit)
{
    struct Case {
        std::string bytes;
        OpenStatus status;
        const char* reason;
    } cases[] = {
        {PaddedExample(kMaxProjectFileBytes), OpenStatus::Loaded, ""},
        {PaddedExample(kMaxProjectFileBytes + 1), OpenStatus::TooLarge,
         "more than the 1048576 bytes a project file may have"},
        {"", OpenStatus::NotAProject, "not a Halvet RGB project file"},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.bytes);
        const OpenedProject opened = OpenProjectStream(in);
        EXPECT_EQ(int(opened.status), int(c.status)) << c.bytes.size();
        EXPECT_EQ(opened.reason, c.reason) << c.bytes.size();
        EXPECT_EQ(opened.project.ok, c.status == OpenStatus::Loaded);
    }
}

// The address space this process maps now, from /proc/self/status.
rlim_t MappedBytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmSize:", 0) == 0) {
            return rlim_t(std::stoull(line.substr(7))) * 1024;
        }
    }
    return 0;
}

// The element tree of a file of bare elements is many times its size: with
// little address space left, the open runs out of memory while parsing and
// says so; a small project still loads under the same limit.
TEST_F(ProjectOpen, RunningOutOfMemoryIsAResult)
{
    if (kAddressSanitizer) {
        GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space and cannot run under RLIMIT_AS";
    }
    std::string bytes = "<Halvet_RGB><Normal>";
    while (bytes.size() + 4 + 21 <= kMaxProjectFileBytes) {
        bytes += "<C/>";
    }
    bytes += "</Normal></Halvet_RGB>";
    WriteFile(Path("bare.hlv"), bytes);

    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Room for reading the file, not for its tree.
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = MappedBytes() + 16 * 1024 * 1024;
        setrlimit(RLIMIT_AS, &limit);
        // Whatever escapes ends the child here, not in the test runner's
        // copy of itself.
        try {
            const OpenedProject small = OpenProjectFile(Fixture("example.hlv"));
            const OpenedProject large = OpenProjectFile(Path("bare.hlv"));
            _exit(small.status != OpenStatus::Loaded                  ? 1
                  : large.status != OpenStatus::OutOfMemory           ? 2
                  : large.reason != "not enough memory to read it"    ? 3
                  : large.project.ok || !large.project.normal.empty() ? 4
                                                                      : 0);
        } catch (...) {
            _exit(5);
        }
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the small project did not load; 2: the large one did not run out of "
                                         "memory; 3: another reason; 4: a project came back; 5: an exception";
    // Without the limit the same file loads.
    const OpenedProject opened = OpenProjectFile(Path("bare.hlv"));
    ASSERT_EQ(opened.status, OpenStatus::Loaded) << opened.reason;
    EXPECT_GT(opened.project.skipped.size(), 200000u);
}

}  // namespace
