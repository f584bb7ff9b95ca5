// Telling whether the file has changed on disk since the editor read or
// wrote it: what another program may do to it between two saves.
#include "project/file_snapshot.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_test_support.h"

using namespace file_test;

namespace {

const std::string kRead = "<Halvet_RGB version=\"100\">\r\n\t<Normal/>\r\n\t<Input/>\r\n</Halvet_RGB>\r\n\r\n";
// The same length as kRead, other bytes.
const std::string kSameLength = "<Halvet_RGB version=\"101\">\r\n\t<Normal/>\r\n\t<Input/>\r\n</Halvet_RGB>\r\n\r\n";

// Where each case starts: a.hlv holds kRead, other.hlv another project.
struct Scene {
    std::string file;
    std::string other;
};

struct ChangeCase {
    const char* name;
    bool throughLink;  // the editor read the file through a link to it
    std::function<void(const Scene&)> change;
    DiskChange expected;
};

void PrintTo(const ChangeCase& c, std::ostream* os)
{
    *os << c.name;
}

// Sets a file's modification time back by an hour: a rewrite within the
// file system's time resolution would otherwise keep it.
void Backdate(const std::string& path)
{
    struct stat status = StatOf(path);
    timespec times[2] = {status.st_atim, status.st_mtim};
    times[1].tv_sec -= 3600;
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class ChangedOnDisk : public testing::TestWithParam<ChangeCase> {};

TEST_P(ChangedOnDisk, IsToldFromWhatTheEditorSaw)
{
    const ChangeCase& c = GetParam();
    TempFolder folder;
    ASSERT_TRUE(folder.Made());
    const Scene scene{folder.Path("a.hlv"), folder.Path("other.hlv")};
    WriteFile(scene.file, kRead);
    WriteFile(scene.other, "another project\r\n");
    std::string path = scene.file;
    if (c.throughLink) {
        path = folder.Path("link.hlv");
        ASSERT_EQ(symlink("a.hlv", path.c_str()), 0);
    }
    const FileSnapshot snapshot = TakeSnapshot(path, StatOf(path), kRead);
    EXPECT_TRUE(snapshot.known);
    EXPECT_EQ(snapshot.linkAtPath, c.throughLink);

    if (c.change) {
        c.change(scene);
    }
    EXPECT_EQ(CompareWithDisk(path, snapshot), c.expected);
}

const auto rewrite = [](const std::string& bytes, bool backdate) {
    return [bytes, backdate](const Scene& scene) {
        WriteFile(scene.file, bytes);
        if (backdate) {
            Backdate(scene.file);
        }
    };
};

const auto replace = [](const std::string& bytes) {
    return [bytes](const Scene& scene) {
        const std::string next = scene.file + ".next";
        WriteFile(next, bytes);
        ASSERT_EQ(rename(next.c_str(), scene.file.c_str()), 0);
    };
};

const auto makeLinkTo = [](const char* target) {
    return [target](const Scene& scene) {
        ASSERT_EQ(unlink(scene.file.c_str()), 0);
        ASSERT_EQ(symlink(target, scene.file.c_str()), 0);
    };
};

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangedOnDisk,
    testing::Values(ChangeCase{"Untouched", false, {}, DiskChange::Unchanged},
                    ChangeCase{"RewrittenLonger", false, rewrite(kRead + "more", false), DiskChange::Changed},
                    ChangeCase{"RewrittenSameLength", false, rewrite(kSameLength, true), DiskChange::Changed},
                    // Written over with what it held, or only touched: nothing is lost by writing over it.
                    ChangeCase{"RewrittenWithTheSameBytes", false, rewrite(kRead, true), DiskChange::Unchanged},
                    ChangeCase{"ReplacedByRename", false, replace(kSameLength), DiskChange::Changed},
                    ChangeCase{"ReplacedByTheSameBytes", false, replace(kRead), DiskChange::Unchanged},
                    ChangeCase{"NowALinkToAnotherFile", false, makeLinkTo("other.hlv"), DiskChange::Changed},
                    // Even to a file with the same bytes: a save would write the other file.
                    ChangeCase{"NowALinkToACopy", false,
                               [](const Scene& scene) {
                                   WriteFile(scene.other, kRead);
                                   makeLinkTo("other.hlv")(scene);
                               },
                               DiskChange::Changed},
                    ChangeCase{"LinkNowAFile", true,
                               [](const Scene& scene) {
                                   const std::string link = scene.file.substr(0, scene.file.rfind('/')) + "/link.hlv";
                                   ASSERT_EQ(unlink(link.c_str()), 0);
                                   WriteFile(link, kRead);
                               },
                               DiskChange::Changed},
                    ChangeCase{"FileBehindTheLinkRewritten", true, rewrite("changed\r\n", false), DiskChange::Changed},
                    // A save makes it anew; nothing there to lose.
                    ChangeCase{"Removed", false, [](const Scene& scene) { ASSERT_EQ(unlink(scene.file.c_str()), 0); },
                               DiskChange::Unchanged}),
    [](const testing::TestParamInfo<ChangeCase>& p) { return std::string(p.param.name); });

TEST(ChangedOnDisk, NothingKnownIsNothingChanged)
{
    TempFolder folder;
    ASSERT_TRUE(folder.Made());
    WriteFile(folder.Path("a.hlv"), kRead);
    EXPECT_EQ(CompareWithDisk(folder.Path("a.hlv"), FileSnapshot()), DiskChange::Unchanged);
}

}  // namespace
