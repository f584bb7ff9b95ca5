// Saving on the file systems of USB sticks through FUSE, as an ordinary
// user: FAT through fusefat, which can neither rename without replacing,
// nor link, nor set a mode, and refuses to grow a file by a cut; exFAT
// through exfat-fuse on a loop device, once as it is and once with folders
// that take no new file. scripts/permission-tests.sh mounts them as root
// and names them in HALVET_FAT_DIR (and HALVET_FAT_SCRATCH_DIR, another
// FAT image), HALVET_EXFAT_DIR and HALVET_EXFAT_LOCKED_DIR (the last with
// the files core-inplace.hlv and core-limit.hlv, each an empty project);
// without them the tests skip.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "file_test_support.h"
#include "project/file_save.h"
#include "project/project_file.h"
#include "strace_save.h"

using namespace file_test;
using namespace strace_save;

namespace {

const std::string kSaveOnce = HALVET_SAVE_ONCE;
const std::string kStrace = HALVET_STRACE;
const std::string kOld = "<Halvet_RGB version=\"100\">\r\n\t<Normal/>\r\n\t<Input/>\r\n</Halvet_RGB>\r\n\r\n";
// Far longer than kOld: a save in place must grow the file.
const std::string kNew = "<Halvet_RGB version=\"100\">\r\n\t<Normal>\r\n" + std::string(200, '\t') +
                         "\r\n\t</Normal>\r\n\t<Input/>\r\n</Halvet_RGB>\r\n\r\n";

struct FuseCase {
    const char* name;
    const char* variable;  // names the mounted file system
};

void PrintTo(const FuseCase& c, std::ostream* os)
{
    *os << c.name;
}

class FileSaveOnFuse : public testing::TestWithParam<FuseCase> {};

// Save As to a new name, then Save over it: each whole, by the ways that
// keep a crash from losing the file, and nothing else left.
TEST_P(FileSaveOnFuse, ANewFileAndThenAReplacementAppearWhole)
{
    const std::string mount = PreparedFolder(GetParam().variable);
    if (mount.empty()) {
        GTEST_SKIP() << GetParam().variable << " is not set: scripts/permission-tests.sh mounts it as root";
    }
    TempFolder folder(mount);
    ASSERT_TRUE(folder.Made()) << mount;
    const std::string path = folder.Path("new.hlv");

    const FileSaveResult created = SaveFileSafely(path, kOld);
    ASSERT_TRUE(created.saved) << created.reason;
    EXPECT_EQ(created.way, SaveWay::NewFile);
    EXPECT_EQ(ReadFile(path), kOld);
    EXPECT_EQ(Entries(folder.Path()), std::vector<std::string>{"new.hlv"});

    const FileSaveResult replaced = SaveFileSafely(path, kNew);
    ASSERT_TRUE(replaced.saved) << replaced.reason;
    EXPECT_EQ(replaced.way, SaveWay::Renamed);
    EXPECT_EQ(ReadFile(path), kNew);
    EXPECT_EQ(Entries(folder.Path()), std::vector<std::string>{"new.hlv"});
    EXPECT_EQ(CompareWithDisk(path, replaced.snapshot), DiskChange::Unchanged);
}

INSTANTIATE_TEST_SUITE_P(FileSystems, FileSaveOnFuse,
                         testing::Values(FuseCase{"Fat", "HALVET_FAT_DIR"}, FuseCase{"Exfat", "HALVET_EXFAT_DIR"}),
                         [](const testing::TestParamInfo<FuseCase>& p) { return std::string(p.param.name); });

// In place on fusefat, which refuses to grow a file by a cut: the save
// fails, and the file holds its old content again, or the backup that
// holds it is named and reported by the next Open. The folder is made to
// refuse the replacement (strace fails its creation with EACCES), which
// sends the save in place; everything else is the real driver's. fusefat
// may also report the cut back to the old length done without making it,
// which leaves its file system in a state where removing the file can make
// it spin: this runs on a FAT image of its own (HALVET_FAT_SCRATCH_DIR),
// which it leaves as it is.
TEST(FileSaveOnFat, AnInPlaceSaveThatCannotGrowTheFileLeavesItOldOrNamesTheBackup)
{
    const std::string mount = PreparedFolder("HALVET_FAT_SCRATCH_DIR");
    SKIP_WITHOUT("HALVET_FAT_SCRATCH_DIR", mount);
    TempFolder work;
    ASSERT_TRUE(work.Made());
    const std::string path = mount + "/grow.hlv";
    const std::string content = work.Path("content");
    const std::string trace = work.Path("trace");
    WriteFile(content, kNew);
    // Made afresh each time: fusefat does not always shrink a file that is
    // cut or truncated on open.
    const auto run = [&](const std::vector<std::string>& options) {
        unlink(path.c_str());
        WriteFile(path, kOld);
        std::vector<std::string> args = {kStrace, "-qq", "-y", "-o", trace};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {kSaveOnce, path, content});
        return RunProgram(args);
    };
    run({});
    const Call temporary = Find(
        SaveCalls(trace),
        [](const Call& call) {
            return call.name == "openat" && call.line.find(".tmp\"") != std::string::npos &&
                   call.line.find("O_CREAT") != std::string::npos;
        },
        "creation of the replacement");
    const Outcome outcome = run({"-e", "inject=openat:error=EACCES:" + When(temporary)});

    EXPECT_EQ(outcome.Line(0), "failed") << outcome.output;
    EXPECT_EQ(outcome.Line(1), "in-place");
    // fusefat also reports a cut that shrinks the file back done without
    // making it: then the old content does not read back either.
    EXPECT_EQ(outcome.Line(2).rfind("cannot cut the file to its new length: Operation not permitted", 0), 0u)
        << outcome.Line(2);
    const std::string backup = outcome.Line(3);
    if (backup.empty()) {
        EXPECT_EQ(ReadFile(path), kOld);
    } else {
        EXPECT_EQ(ReadFile(backup), kOld);
        const std::vector<std::string> reported = OpenProjectFile(path).backups;
        EXPECT_NE(std::find(reported.begin(), reported.end(), backup), reported.end())
            << testing::PrintToString(reported);
        // Under the test's own HOME, which outlives the run.
        unlink(backup.c_str());
    }
    std::printf("fusefat: the file %s\n", backup.empty() ? "holds its old content again" : "kept its backup");
}

// exFAT whose folders take no new file: a save goes in place, its backup
// under $XDG_STATE_HOME; one stopped by a file size limit leaves the old
// content, read back.
TEST(FileSaveOnExfat, InAFolderThatTakesNoNewFileASaveGoesInPlaceAndAFailedOneLeavesTheOldContent)
{
    const std::string mount = PreparedFolder("HALVET_EXFAT_LOCKED_DIR");
    SKIP_WITHOUT("HALVET_EXFAT_LOCKED_DIR", mount);
    const std::vector<std::string> before = Entries(mount);

    const std::string inPlace = mount + "/core-inplace.hlv";
    const FileSaveResult saved = SaveFileSafely(inPlace, kNew);
    ASSERT_TRUE(saved.saved) << saved.reason;
    EXPECT_EQ(saved.way, SaveWay::InPlace);
    EXPECT_EQ(ReadFile(inPlace), kNew);

    const std::string limited = mount + "/core-limit.hlv";
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        rlimit size{};
        getrlimit(RLIMIT_FSIZE, &size);
        size.rlim_cur = kOld.size() + 10;
        setrlimit(RLIMIT_FSIZE, &size);
        const FileSaveResult result = SaveFileSafely(limited, kNew);
        _exit(!result.saved && result.way == SaveWay::InPlace &&
                      result.reason == "cannot write the data: File too large" && result.backup.empty()
                  ? 0
                  : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(ReadFile(limited), kOld);
    EXPECT_EQ(Entries(mount), before);
}

}  // namespace
