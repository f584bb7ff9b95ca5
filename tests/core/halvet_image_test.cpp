// The halvet-image inspector, run as a program on fixture files.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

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

// Runs the tool through the shell with the given arguments (already quoted)
// and an optional redirection of standard input.
RunResult RunTool(const std::string& arguments, const std::string& stdinFile = "")
{
    const std::string base =
        testing::TempDir() + "halvet_image_" + testing::UnitTest::GetInstance()->current_test_info()->name();
    std::string command =
        Quote(HALVET_IMAGE_TOOL) + " " + arguments + " >" + Quote(base + ".out") + " 2>" + Quote(base + ".err");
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
        // 1234567 ms goes through the time field's text and is sent as 1234570.
        {"time_text.hlv",
         0,
         {"57 0B 57 09 08 08 12 D6 8A 00 00 00 8B 78", "normal steps: 1", "switched steps: 0", "size: 14 of 128 bytes",
          "transmission: 11.750 s nominal"}},
        // "red", "RGB(0,128,255)", unreadable "nonsense" (black), "#abc", first word of "  #00FF00 trailing",
        // lower-case "#18abff", "rgb(1,2,3)", five digits "#12345" (black).
        {"colour_forms.hlv",
         0,
         {"57 35 57 33 32 32 00 03 E8 FF 00 00 00 03 E8 00 80 FF 00 03 E8 00 00 00 00 03 E8 AA BB CC 00 03 E8 00 "
          "FF 00 00 03 E8 18 AB FF 00 03 E8 01 02 03 00 03 E8 00 00 00 65 56",
          "normal steps: 8", "switched steps: 0", "size: 56 of 128 bytes", "transmission: 37.900 s nominal"}},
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

TEST(HalvetImage, ReadsStandardInput)
{
    const RunResult result = RunTool("-", Fixture("example.hlv"));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(Lines(result.out).at(0), "57 11 57 0F 0E 0E 80 05 DC CD 13 13 00 00 FA 18 AB FF 3B DE");
}

TEST(HalvetImage, FilesThatAreNotProjectsExitWithOne)
{
    for (const char* name :
         {"not_a_project.hlv", "wrong_case_root.hlv", "byte_order_mark.hlv", "truncated.hlv", "no_such_file.hlv"}) {
        const RunResult result = RunTool(Quote(Fixture(name)));
        EXPECT_EQ(result.status, 1) << name;
        EXPECT_TRUE(result.out.empty()) << name;
        EXPECT_NE(result.err.find("Unable to load file."), std::string::npos) << name << ": " << result.err;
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

TEST(HalvetImage, RunsWithoutADisplay)
{
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY " + Quote(HALVET_IMAGE_TOOL) + " " +
                                Quote(Fixture("colour_forms.hlv")) + " >/dev/null 2>&1";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 0);
}

}  // namespace
