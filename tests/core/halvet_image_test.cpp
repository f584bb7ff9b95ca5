// The halvet-image inspector, run as a program on fixture files.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "file_test_support.h"
#include "project/project_file.h"

namespace {

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

using file_test::ReadFile;

std::string Fixture(const std::string& name)
{
    return std::string(HALVET_FIXTURES_DIR) + "/" + name;
}

std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs the tool through the shell with the given arguments (already quoted),
// an optional redirection of standard input and an optional limit on its
// address space. A tool that hangs is killed after a minute, so a test
// fails instead of waiting for ever.
RunResult RunTool(const std::string& arguments, const std::string& stdinFile = "", unsigned long addressSpaceKiB = 0)
{
    const std::string base =
        testing::TempDir() + "halvet_image_" + testing::UnitTest::GetInstance()->current_test_info()->name();
    std::string command = (addressSpaceKiB != 0 ? "ulimit -v " + std::to_string(addressSpaceKiB) + " && " : "") +
                          "exec timeout -s KILL 60 " + Quote(HALVET_IMAGE_TOOL) + " " + arguments + " >" +
                          Quote(base + ".out") + " 2>" + Quote(base + ".err");
    if (!stdinFile.empty())
        command += " <" + Quote(stdinFile);
    RunResult result;
    const int raw = std::system(command.c_str());
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = ReadFile(base + ".out");
    result.err = ReadFile(base + ".err");
    return result;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

struct ImageCase {
    const char* fixture;
    int status;
    std::vector<std::string> lines;
};

TEST(HalvetImage, PrintsTheImageAndItsFigures)
{
    const ImageCase cases[] = {
        {"empty_sequences.hlv",
         0,
         {"57 05 57 03 02 02 07 6A", "normal steps: 0", "switched steps: 0", "size: 8 of 128 bytes",
          "transmission: 8.150 s nominal"}},
        {"one_step_each.hlv",
         0,
         {"57 11 57 0F 08 0E 80 03 E8 FF 00 00 00 01 F4 00 00 FF 83 6E", "normal steps: 1", "switched steps: 1",
          "size: 20 of 128 bytes", "transmission: 15.850 s nominal"}},
        {"normal_only.hlv",
         0,
         {"57 11 57 0F 0E 0E 80 03 E8 FF 80 00 00 00 FA 00 00 FF 0E 84", "normal steps: 2", "switched steps: 0",
          "size: 20 of 128 bytes", "transmission: 15.850 s nominal"}},
        {"switched_only.hlv",
         0,
         {"57 0B 57 09 02 08 80 09 C4 12 34 56 FC 5A", "normal steps: 0", "switched steps: 1", "size: 14 of 128 bytes",
          "transmission: 12.100 s nominal"}},
        // 1234567 ms goes through the time field's text ("1234.567") and is sent as it is.
        {"time_text.hlv",
         0,
         {"57 0B 57 09 08 08 12 D6 87 00 00 00 88 72", "normal steps: 1", "switched steps: 0", "size: 14 of 128 bytes",
          "transmission: 11.700 s nominal"}},
        // "red"; no colours (black): "RGB(0,128,255)", "nonsense", "#abc"; the first word of
        // "  #00FF00 trailing", lower-case "#18abff"; no colours: "rgb(1,2,3)", five digits "#12345", "#12345G",
        // "#0x1234"; "Orange" as GTK gives it, "gray" as "grey".
        {"colour_forms.hlv",
         0,
         {"57 4D 57 4B 4A 4A 00 03 E8 FF 00 00 00 03 E8 00 00 00 00 03 E8 00 00 00 00 03 E8 00 00 00 00 03 E8 00 "
          "FF 00 00 03 E8 18 AB FF 00 03 E8 00 00 00 00 03 E8 00 00 00 00 03 E8 00 00 00 00 03 E8 00 00 00 00 03 "
          "E8 FF A5 00 00 03 E8 80 80 80 C7 32",
          "normal steps: 12", "switched steps: 0", "size: 80 of 128 bytes", "transmission: 50.500 s nominal"}},
        // The step without "fade" is skipped; the Input after its sequence is not read.
        {"skipped_step.hlv",
         0,
         {"57 11 57 0F 0E 0E 80 03 E8 FF 00 00 00 0B B8 00 00 FF 57 16", "normal steps: 2", "switched steps: 0",
          "size: 20 of 128 bytes", "transmission: 16.000 s nominal"}},
        {"twenty_one_steps.hlv",
         3,
         {"57 83 57 81 4A 80 00 03 E8 01 02 03 80 07 D0 01 02 03 00 0B B8 01 02 03 80 0F A0 01 02 03 00 13 88 01 "
          "02 03 80 17 70 01 02 03 00 1B 58 01 02 03 80 1F 40 01 02 03 00 23 28 01 02 03 80 27 10 01 02 03 00 2A "
          "F8 01 02 03 80 2E E0 01 02 03 00 00 00 FF FF FF 00 00 64 FF FF FF 00 00 C8 FF FF FF 00 01 2C FF FF FF "
          "00 01 90 FF FF FF 00 01 F4 FF FF FF 00 02 58 FF FF FF 00 02 BC FF FF FF 00 03 20 FF FF FF 6C B2",
          "normal steps: 12", "switched steps: 9", "size: 134 of 128 bytes", "transmission: 90.200 s nominal"}},
    };
    for (const ImageCase& c : cases) {
        const RunResult result = RunTool(Quote(Fixture(c.fixture)));
        EXPECT_EQ(result.status, c.status) << c.fixture << ": " << result.err;
        EXPECT_EQ(Lines(result.out), c.lines) << c.fixture;
    }
}

TEST(HalvetImage, TwentyStepsFitExactly)
{
    const RunResult result = RunTool(Quote(Fixture("twenty_steps.hlv")));
    EXPECT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[3], "size: 128 of 128 bytes");
    EXPECT_EQ(lines[0].size(), 128u * 3 - 1);
}

TEST(HalvetImage, WarnsForEverySkippedStep)
{
    const RunResult result = RunTool(Quote(Fixture("lenient_values.hlv")));
    EXPECT_EQ(result.status, 0);
    const std::vector<std::string> warnings = Lines(result.err);
    ASSERT_EQ(warnings.size(), 3u) << result.err;
    EXPECT_EQ(warnings[0], "halvet-image: warning: skipped step 3 of Normal: no readable \"ms\"");
    EXPECT_EQ(warnings[1], "halvet-image: warning: skipped step 4 of Normal: no readable \"fade\"");
    EXPECT_EQ(warnings[2], "halvet-image: warning: skipped step 5 of Normal: no readable \"rgb\"");
    EXPECT_EQ(Lines(result.out).at(1), "normal steps: 3");
}

// Steps after the sequence that held a skipped step are never read; the
// warnings say how many, per sequence.
TEST(HalvetImage, WarnsForStepsNeverRead)
{
    const RunResult result = RunTool(Quote(Fixture("unread_steps.hlv")));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(Lines(result.err),
              (std::vector<std::string>{
                  "halvet-image: warning: skipped step 2 of Normal: no readable \"ms\"",
                  "halvet-image: warning: 3 steps of Normal not read: reading stops after a sequence with a skipped "
                  "step",
                  "halvet-image: warning: 3 steps of Input not read: reading stops after a sequence with a skipped "
                  "step"}));
    const RunResult one = RunTool(Quote(Fixture("skipped_step.hlv")));
    EXPECT_EQ(Lines(one.err).at(1),
              "halvet-image: warning: 1 step of Input not read: reading stops after a sequence with a skipped step");
}

// Colours that do not read are sent black, and said so per sequence.
TEST(HalvetImage, WarnsForColoursSentBlack)
{
    const RunResult result = RunTool(Quote(Fixture("colour_forms.hlv")));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(Lines(result.err), (std::vector<std::string>{"halvet-image: warning: 7 colours of Normal not read: "
                                                           "sent as black"}));
    const RunResult one = RunTool(Quote(Fixture("unreadable_colour.hlv")));
    EXPECT_EQ(Lines(one.err).at(1), "halvet-image: warning: 1 colour of Input not read: sent as black");
}

TEST(HalvetImage, ReadsStandardInput)
{
    const RunResult result = RunTool("-", Fixture("example.hlv"));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(Lines(result.out).at(0), "57 11 57 0F 0E 0E 80 05 DC CD 13 13 00 00 FA 18 AB FF 3B DE");
}

// What the editor's Open refuses, the tool refuses: exit status 1 and one
// line naming the path and the reason.
TEST(HalvetImage, RefusesWhatOpenRefusesWithOneLine)
{
    file_test::TempFolder folder;
    ASSERT_TRUE(folder.Made());
    ASSERT_EQ(mkfifo(folder.Path("pipe.hlv").c_str(), 0644), 0);
    std::string over = ReadFile(Fixture("example.hlv"));
    over.resize(kMaxProjectFileBytes + 1, ' ');
    file_test::WriteFile(folder.Path("over.hlv"), over);
    const struct {
        std::string path;
        std::string reason;
        std::string stdinFile;
    } cases[] = {
        {Fixture("not_a_project.hlv"), "not a Halvet RGB project file", ""},
        {Fixture("wrong_case_root.hlv"), "not a Halvet RGB project file", ""},
        {Fixture("byte_order_mark.hlv"), "not a Halvet RGB project file", ""},
        {Fixture("truncated.hlv"), "not a Halvet RGB project file", ""},
        {Fixture("no_such_file.hlv"), "No such file or directory", ""},
        {folder.Path("pipe.hlv"), "a named pipe, not a file", ""},
        {"/dev/zero", "a device, not a file", ""},
        {folder.Path(), "a folder, not a file", ""},
        {folder.Path("over.hlv"), "1048577 bytes, more than the 1048576 a project file may have", ""},
        {"-", "more than the 1048576 bytes a project file may have", folder.Path("over.hlv")},
    };
    for (const auto& c : cases) {
        const RunResult result = RunTool(Quote(c.path), c.stdinFile);
        EXPECT_EQ(result.status, 1) << c.path;
        EXPECT_TRUE(result.out.empty()) << c.path;
        EXPECT_EQ(Lines(result.err), std::vector<std::string>{"halvet-image: " + c.path + ": " + c.reason});
    }
}

TEST(HalvetImage, UsageErrorsExitWithTwo)
{
    for (const char* arguments : {"", "a.hlv b.hlv", "--frobnicate"}) {
        const RunResult result = RunTool(arguments);
        EXPECT_EQ(result.status, 2) << arguments;
        EXPECT_TRUE(result.out.empty()) << arguments;
        EXPECT_EQ(result.err.rfind("usage: halvet-image FILE", 0), 0u) << arguments << ": " << result.err;
    }
}

TEST(HalvetImage, HelpPrintsUsage)
{
    const RunResult result = RunTool("--help");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out.rfind("usage: halvet-image FILE", 0), 0u) << result.out;
    EXPECT_TRUE(result.err.empty());
}

// The address space (KiB) of the tool once it has started and waits for
// its input: it reads standard input from a pipe this test holds open.
unsigned long ToolAddressSpaceKiB()
{
    int input[2];
    if (pipe(input) != 0) {
        return 0;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(input[0], 0);
        close(input[0]);
        close(input[1]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execl(HALVET_IMAGE_TOOL, HALVET_IMAGE_TOOL, "-", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(input[0]);
    const std::string proc = "/proc/" + std::to_string(pid);
    unsigned long kib = 0;
    // Waits for the state, not for a time: blocked in read(0, ...), whose
    // system call number is 0 on this machine's ABI, or at least asleep.
    for (int tries = 0; tries < 6000 && kib == 0; ++tries) {
        std::string syscall = ReadFile(proc + "/syscall");
        std::istringstream stat(ReadFile(proc + "/stat"));
        std::string pidText, name, state;
        stat >> pidText >> name >> state;
        const bool reading = syscall.rfind("0 0x0 ", 0) == 0 || (syscall.empty() && state == "S");
        if (reading) {
            std::istringstream status(ReadFile(proc + "/status"));
            for (std::string line; std::getline(status, line);) {
                if (line.rfind("VmSize:", 0) == 0) {
                    kib = std::stoul(line.substr(7));
                }
            }
        } else {
            usleep(10000);
        }
    }
    close(input[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    return kib;
}

// With little address space beyond what it needs to start, the tool loads a
// small project but runs out of memory on a large one (a file of bare
// elements, whose tree is many times its size): one line and exit status 1,
// never an abort.
TEST(HalvetImage, RunningOutOfMemoryExitsWithOneLine)
{
    if (file_test::kAddressSanitizer) {
        GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space and cannot run under RLIMIT_AS";
    }
    file_test::TempFolder folder;
    ASSERT_TRUE(folder.Made());
    std::string bytes = "<Halvet_RGB><Normal>";
    while (bytes.size() + 4 + 21 <= kMaxProjectFileBytes) {
        bytes += "<C/>";
    }
    bytes += "</Normal></Halvet_RGB>";
    file_test::WriteFile(folder.Path("bare.hlv"), bytes);

    const unsigned long started = ToolAddressSpaceKiB();
    ASSERT_GT(started, 0u) << "could not see the tool waiting for its input";
    const unsigned long limit = started + 16 * 1024;

    const RunResult small = RunTool(Quote(Fixture("example.hlv")), "", limit);
    EXPECT_EQ(small.status, 0) << small.err;
    const RunResult large = RunTool(Quote(folder.Path("bare.hlv")), "", limit);
    EXPECT_EQ(large.status, 1);
    EXPECT_TRUE(large.out.empty());
    EXPECT_EQ(Lines(large.err),
              std::vector<std::string>{"halvet-image: " + folder.Path("bare.hlv") + ": not enough memory to read it"});
}

// It reads colours through the core alone: the toolkit is not on its link
// line, directly or through another library.
TEST(HalvetImage, NeedsNoToolkit)
{
    const std::string listing = testing::TempDir() + "halvet_image_needed.txt";
    const std::string command = "readelf -d " + Quote(HALVET_IMAGE_TOOL) + " >" + Quote(listing);
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string needed = ReadFile(listing);
    EXPECT_NE(needed.find("(NEEDED)"), std::string::npos) << needed;
    for (const char* toolkit : {"libwx_", "libgtk", "libgdk"}) {
        EXPECT_EQ(needed.find(toolkit), std::string::npos) << needed;
    }
}

TEST(HalvetImage, RunsWithoutADisplay)
{
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY " + Quote(HALVET_IMAGE_TOOL) + " " +
                                Quote(Fixture("colour_forms.hlv")) + " >/dev/null 2>&1";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 0);
}

}  // namespace
