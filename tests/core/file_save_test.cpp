// Saving without ever losing a file or what it is: a new file appears whole,
// a replacement carries the old file's mode, owner, ACL and extended
// attributes, a file that cannot be replaced so is written in place and
// gets its old content back when that fails, links are followed.
// The cases that need an ordinary user or another user's files are in
// file_save_permissions_test.cpp.
#include "project/file_save.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "file_test_support.h"
#include "project/project_file.h"

namespace fs = std::filesystem;
using namespace file_test;

namespace {

bool IsLink(const std::string& path)
{
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

class FileSave : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.Made());
        m_oldUmask = umask(022);
    }

    void TearDown() override { umask(m_oldUmask); }

    std::string Path(const std::string& name) const { return m_folder.Path(name); }
    std::vector<std::string> Entries() const { return file_test::Entries(m_folder.Path()); }

    TempFolder m_folder;
    mode_t m_oldUmask = 022;
};

const std::string kOld = "old contents\r\n";
const std::string kNew = "<Halvet_RGB version=\"100\">\r\n\t<Normal/>\r\n\t<Input/>\r\n</Halvet_RGB>\r\n\r\n";

// A default ACL that gives another user read and write on new files.
std::string FolderDefaultAcl()
{
    return AclValue({{kUserObj, 7, 0}, {kUser, 6, SomeOtherUser()}, {kGroupObj, 5, 0}, {kMask, 7, 0}, {kOther, 5, 0}});
}

TEST_F(FileSave, ANewFileGetsTheUmasksModeAndAppearsWhole)
{
    umask(027);
    const FileSaveResult result = SaveFileSafely(Path("new.hlv"), kNew);
    ASSERT_TRUE(result.saved) << result.reason;
    EXPECT_EQ(result.way, SaveWay::NewFile);
    EXPECT_EQ(ReadFile(Path("new.hlv")), kNew);
    EXPECT_EQ(ModeOf(Path("new.hlv")), mode_t(0640));
    EXPECT_EQ(Entries(), (std::vector<std::string>{"new.hlv"}));
}

// A folder's default ACL decides a new file's permissions instead of the
// umask, for every program; a saved new file gets the same.
TEST_F(FileSave, ANewFileGetsWhatTheFoldersDefaultAclGivesAnyNewFile)
{
    ASSERT_EQ(mkdir(Path("shared").c_str(), 0755), 0);
    const testing::AssertionResult set = SetAttribute(Path("shared"), "system.posix_acl_default", FolderDefaultAcl());
    if (!set) {
        GTEST_SKIP() << "this file system has no ACLs: " << set.message();
    }
    const int fd = open(Path("shared/any.hlv").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    ASSERT_GE(fd, 0);
    close(fd);

    const FileSaveResult result = SaveFileSafely(Path("shared/new.hlv"), kNew);
    ASSERT_TRUE(result.saved) << result.reason;
    EXPECT_EQ(result.way, SaveWay::NewFile);
    EXPECT_EQ(ModeOf(Path("shared/new.hlv")), ModeOf(Path("shared/any.hlv")));
    EXPECT_EQ(AttributesOf(Path("shared/new.hlv")), AttributesOf(Path("shared/any.hlv")));
    EXPECT_EQ(AttributesOf(Path("shared/new.hlv")).count("system.posix_acl_access"), 1u);
}

TEST_F(FileSave, EmptyContentsGiveAnEmptyFile)
{
    WriteFile(Path("a.hlv"), kOld);
    const FileSaveResult result = SaveFileSafely(Path("a.hlv"), "");
    ASSERT_TRUE(result.saved) << result.reason;
    EXPECT_EQ(ReadFile(Path("a.hlv")), "");
}

TEST_F(FileSave, ReplacingKeepsThePermissionBits)
{
    for (const mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0604), mode_t(0755), mode_t(0666), mode_t(02640)}) {
        WriteFile(Path("a.hlv"), kOld);
        ASSERT_EQ(chmod(Path("a.hlv").c_str(), mode), 0);
        const ino_t oldInode = StatOf(Path("a.hlv")).st_ino;
        const FileSaveResult result = SaveFileSafely(Path("a.hlv"), kNew);
        ASSERT_TRUE(result.saved) << result.reason;
        EXPECT_EQ(result.way, SaveWay::Renamed) << std::oct << mode;
        EXPECT_NE(StatOf(Path("a.hlv")).st_ino, oldInode);
        EXPECT_EQ(ReadFile(Path("a.hlv")), kNew);
        EXPECT_EQ(ModeOf(Path("a.hlv")), mode) << std::oct << mode;
        EXPECT_EQ(Entries(), (std::vector<std::string>{"a.hlv"}));
    }
}

TEST_F(FileSave, ReplacingCarriesTheAclAndExtendedAttributesOver)
{
    WriteFile(Path("a.hlv"), kOld);
    ASSERT_EQ(chmod(Path("a.hlv").c_str(), 0640), 0);
    const testing::AssertionResult acl = SetAttribute(
        Path("a.hlv"), "system.posix_acl_access",
        AclValue({{kUserObj, 6, 0}, {kUser, 4, SomeOtherUser()}, {kGroupObj, 4, 0}, {kMask, 4, 0}, {kOther, 0, 0}}));
    const testing::AssertionResult note = SetAttribute(Path("a.hlv"), "user.halvet.note", "kept");
    if (!acl || !note) {
        GTEST_SKIP() << "this file system lacks ACLs or user attributes: " << acl.message() << note.message();
    }
    const auto before = AttributesOf(Path("a.hlv"));
    ASSERT_EQ(before.size(), 2u);

    const FileSaveResult result = SaveFileSafely(Path("a.hlv"), kNew);
    ASSERT_TRUE(result.saved) << result.reason;
    EXPECT_EQ(result.way, SaveWay::Renamed);
    EXPECT_EQ(ReadFile(Path("a.hlv")), kNew);
    EXPECT_EQ(AttributesOf(Path("a.hlv")), before);
    EXPECT_EQ(ModeOf(Path("a.hlv")), mode_t(0640));
    EXPECT_EQ(Entries(), (std::vector<std::string>{"a.hlv"}));
}

// The replacement is made in the same folder and so inherits its default
// ACL; the old file had none, and the saved one has none either.
TEST_F(FileSave, ReplacingAddsNoAclInheritedFromTheFolder)
{
    ASSERT_EQ(mkdir(Path("shared").c_str(), 0755), 0);
    const testing::AssertionResult set = SetAttribute(Path("shared"), "system.posix_acl_default", FolderDefaultAcl());
    if (!set) {
        GTEST_SKIP() << "this file system has no ACLs: " << set.message();
    }
    const std::string path = Path("shared/a.hlv");
    WriteFile(path, kOld);
    ASSERT_EQ(AttributesOf(path).count("system.posix_acl_access"), 1u);
    ASSERT_EQ(lremovexattr(path.c_str(), "system.posix_acl_access"), 0);
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);

    const FileSaveResult result = SaveFileSafely(path, kNew);
    ASSERT_TRUE(result.saved) << result.reason;
    EXPECT_EQ(result.way, SaveWay::Renamed);
    EXPECT_TRUE(AttributesOf(path).empty());
    EXPECT_EQ(ModeOf(path), mode_t(0640));
}

TEST_F(FileSave, ReplacingKeepsTheOwnerWhenAllowed)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "only a privileged process can give a replacement another user's ownership; an ordinary "
                        "user saving another user's file is FileSavePermissions.SharedFiles*, run as one in CI";
    }
    WriteFile(Path("a.hlv"), kOld);
    ASSERT_EQ(chown(Path("a.hlv").c_str(), 65534, 65534), 0);
    const FileSaveResult result = SaveFileSafely(Path("a.hlv"), kNew);
    ASSERT_TRUE(result.saved) << result.reason;
    EXPECT_EQ(result.way, SaveWay::Renamed);
    const struct stat status = StatOf(Path("a.hlv"));
    EXPECT_EQ(status.st_uid, uid_t(65534));
    EXPECT_EQ(status.st_gid, gid_t(65534));
}

struct InPlaceCase {
    const char* name;
    std::string oldBytes;
    std::string newBytes;
};

void PrintTo(const InPlaceCase& c, std::ostream* os)
{
    *os << c.name;
}

class FileSaveHardLink : public FileSave, public testing::WithParamInterface<InPlaceCase> {};

// A rename would leave the other name with the old content.
TEST_P(FileSaveHardLink, IsWrittenInPlaceAndBothNamesSeeIt)
{
    const InPlaceCase& c = GetParam();
    WriteFile(Path("a.hlv"), c.oldBytes);
    ASSERT_EQ(chmod(Path("a.hlv").c_str(), 0640), 0);
    ASSERT_EQ(link(Path("a.hlv").c_str(), Path("b.hlv").c_str()), 0);
    const ino_t inode = StatOf(Path("a.hlv")).st_ino;

    const FileSaveResult result = SaveFileSafely(Path("a.hlv"), c.newBytes);
    ASSERT_TRUE(result.saved) << result.reason;
    EXPECT_EQ(result.way, SaveWay::InPlace);
    EXPECT_EQ(ReadFile(Path("a.hlv")), c.newBytes);
    EXPECT_EQ(ReadFile(Path("b.hlv")), c.newBytes);
    const struct stat status = StatOf(Path("a.hlv"));
    EXPECT_EQ(status.st_ino, inode);
    EXPECT_EQ(status.st_nlink, nlink_t(2));
    EXPECT_EQ(status.st_mode & 07777, mode_t(0640));
    EXPECT_EQ(Entries(), (std::vector<std::string>{"a.hlv", "b.hlv"}));
}

INSTANTIATE_TEST_SUITE_P(Lengths, FileSaveHardLink,
                         testing::Values(InPlaceCase{"Longer", kOld, kNew}, InPlaceCase{"Shorter", kNew, kOld},
                                         InPlaceCase{"Empty", kOld, ""}, InPlaceCase{"FromEmpty", "", kNew},
                                         InPlaceCase{"Large", std::string(300000, 'o'), std::string(200001, 'n')}),
                         [](const testing::TestParamInfo<InPlaceCase>& p) { return std::string(p.param.name); });

// The old content must be read whole to be kept: a file larger than any
// project is not written in place. Replacing it needs no old content.
TEST_F(FileSave, AFileLargerThanAProjectIsNotWrittenInPlace)
{
    const std::string large = std::string(kMaxProjectFileBytes + 1, 'o');
    WriteFile(Path("linked.hlv"), large);
    ASSERT_EQ(link(Path("linked.hlv").c_str(), Path("second.hlv").c_str()), 0);
    WriteFile(Path("alone.hlv"), large);

    const FileSaveResult linked = SaveFileSafely(Path("linked.hlv"), kNew);
    EXPECT_FALSE(linked.saved);
    EXPECT_EQ(linked.way, SaveWay::InPlace);
    EXPECT_EQ(linked.reason,
              "the file is too large to be written in place: 1048577 bytes, more than the 1048576 bytes a project "
              "file may have");
    EXPECT_EQ(ReadFile(Path("linked.hlv")), large);

    const FileSaveResult alone = SaveFileSafely(Path("alone.hlv"), kNew);
    ASSERT_TRUE(alone.saved) << alone.reason;
    EXPECT_EQ(alone.way, SaveWay::Renamed);
    EXPECT_EQ(ReadFile(Path("alone.hlv")), kNew);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"alone.hlv", "linked.hlv", "second.hlv"}));
}

// A backup that an unfinished save left is the user's to restore: a later
// in-place save takes the next backup name for its own, and removes only
// that one.
TEST_F(FileSave, ABackupLeftByAnUnfinishedSaveIsKept)
{
    WriteFile(Path("a.hlv"), kOld);
    ASSERT_EQ(link(Path("a.hlv").c_str(), Path("b.hlv").c_str()), 0);
    WriteFile(Path("a.hlv.backup.hlv"), "the content before a save that did not finish");

    const FileSaveResult result = SaveFileSafely(Path("a.hlv"), kNew);
    ASSERT_TRUE(result.saved) << result.reason;
    EXPECT_EQ(result.way, SaveWay::InPlace);
    EXPECT_EQ(ReadFile(Path("a.hlv")), kNew);
    EXPECT_EQ(ReadFile(Path("a.hlv.backup.hlv")), "the content before a save that did not finish");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"a.hlv", "a.hlv.backup.hlv", "b.hlv"}));
    EXPECT_EQ(OpenProjectFile(Path("a.hlv")).backups,
              std::vector<std::string>{fs::canonical(Path("a.hlv.backup.hlv")).string()});
}

// A folder that takes no new file is what a read-only folder is to an
// ordinary user (FileSavePermissions.AFileInAReadOnlyFolderIsWrittenInPlace);
// the immutable flag makes one for root too.
TEST_F(FileSave, AFolderThatTakesNoNewFileGetsTheFileWrittenInPlace)
{
    WriteFile(Path("a.hlv"), kOld);
    Immutable folder(m_folder.Path());
    if (!folder.Set()) {
        GTEST_SKIP() << "cannot set the immutable flag (needs root and a file system that has it); "
                        "FileSavePermissions.AFileInAReadOnlyFolderIsWrittenInPlace covers this as an ordinary user";
    }
    const FileSaveResult result = SaveFileSafely(Path("a.hlv"), kNew);
    ASSERT_TRUE(result.saved) << result.reason;
    EXPECT_EQ(result.way, SaveWay::InPlace);
    EXPECT_EQ(ReadFile(Path("a.hlv")), kNew);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"a.hlv"}));
}

TEST_F(FileSave, AnImmutableFileIsRefused)
{
    WriteFile(Path("a.hlv"), kOld);
    Immutable file(Path("a.hlv"));
    if (!file.Set()) {
        GTEST_SKIP() << "cannot set the immutable flag (needs root and a file system that has it); "
                        "FileSavePermissions.AWriteProtectedFileIsRefused covers this as an ordinary user";
    }
    const FileSaveResult result = SaveFileSafely(Path("a.hlv"), kNew);
    EXPECT_FALSE(result.saved);
    EXPECT_NE(result.reason.find("write-protected"), std::string::npos) << result.reason;
    EXPECT_EQ(ReadFile(Path("a.hlv")), kOld);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"a.hlv"}));
}

struct LinkCase {
    const char* name;
    // Links to make, in order: (link name, what it points to); "@" stands
    // for the test's folder.
    std::vector<std::pair<std::string, std::string>> links;
    const char* written;   // the link the caller writes
    const char* replaced;  // the file that gets the bytes
    bool existed;          // the replaced file was there before
};

void PrintTo(const LinkCase& c, std::ostream* os)
{
    *os << c.name;
}

class FileSaveLinks : public FileSave, public testing::WithParamInterface<LinkCase> {};

TEST_P(FileSaveLinks, WriteTheFileTheLinkPointsTo)
{
    const LinkCase& c = GetParam();
    ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);
    if (c.existed) {
        WriteFile(Path(c.replaced), kOld);
        ASSERT_EQ(chmod(Path(c.replaced).c_str(), 0604), 0);
    }
    for (const auto& [link, target] : c.links) {
        std::string to = target;
        if (to.rfind("@", 0) == 0) {
            to = m_folder.Path() + to.substr(1);
        }
        ASSERT_EQ(symlink(to.c_str(), Path(link).c_str()), 0) << link;
    }
    const FileSaveResult result = SaveFileSafely(Path(c.written), kNew);
    ASSERT_TRUE(result.saved) << result.reason;
    EXPECT_EQ(result.way, c.existed ? SaveWay::Renamed : SaveWay::NewFile);
    EXPECT_EQ(ReadFile(Path(c.replaced)), kNew);
    EXPECT_FALSE(IsLink(Path(c.replaced)));
    for (const auto& link : c.links) {
        EXPECT_TRUE(IsLink(Path(link.first))) << link.first;
    }
    if (c.existed) {
        EXPECT_EQ(ModeOf(Path(c.replaced)), mode_t(0604));
    }
    // No temporary file stays beside the link or beside the file.
    std::vector<std::string> top = Entries();
    std::vector<std::string> sub = file_test::Entries(Path("sub"));
    const auto isTemp = [](const std::string& name) { return name.find(".tmp") != std::string::npos; };
    EXPECT_EQ(std::count_if(top.begin(), top.end(), isTemp), 0);
    EXPECT_EQ(std::count_if(sub.begin(), sub.end(), isTemp), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, FileSaveLinks,
    testing::Values(
        LinkCase{"Relative", {{"link.hlv", "real.hlv"}}, "link.hlv", "real.hlv", true},
        LinkCase{"Absolute", {{"link.hlv", "@/real.hlv"}}, "link.hlv", "real.hlv", true},
        LinkCase{"IntoAnotherFolder", {{"link.hlv", "sub/real.hlv"}}, "link.hlv", "sub/real.hlv", true},
        LinkCase{"RelativeToTheLinksFolder", {{"sub/link.hlv", "../real.hlv"}}, "sub/link.hlv", "real.hlv", true},
        LinkCase{
            "Chain", {{"second.hlv", "sub/real.hlv"}, {"first.hlv", "second.hlv"}}, "first.hlv", "sub/real.hlv", true},
        LinkCase{"ToAFileNotThereYet", {{"link.hlv", "sub/new.hlv"}}, "link.hlv", "sub/new.hlv", false},
        LinkCase{"ThroughALinkedFolder", {{"linked", "sub"}}, "linked/real.hlv", "sub/real.hlv", true}),
    [](const testing::TestParamInfo<LinkCase>& p) { return std::string(p.param.name); });

TEST_F(FileSave, ALoopOfLinksIsRefused)
{
    ASSERT_EQ(symlink("b.hlv", Path("a.hlv").c_str()), 0);
    ASSERT_EQ(symlink("a.hlv", Path("b.hlv").c_str()), 0);
    const FileSaveResult result = SaveFileSafely(Path("a.hlv"), kNew);
    EXPECT_FALSE(result.saved);
    EXPECT_NE(result.reason.find("symbolic link"), std::string::npos) << result.reason;
    EXPECT_EQ(Entries(), (std::vector<std::string>{"a.hlv", "b.hlv"}));
}

struct FailureCase {
    const char* name;
    const char* path;       // below the test's folder
    const char* errorPart;  // in the reason given
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class FileSaveFailures : public FileSave, public testing::WithParamInterface<FailureCase> {};

// Paths that nobody can write, root included; the folder is left as it was.
TEST_P(FileSaveFailures, LeaveEverythingAsItWas)
{
    const FailureCase& c = GetParam();
    WriteFile(Path("plain"), kOld);
    ASSERT_EQ(mkdir(Path("folder.hlv").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(Path("pipe.hlv").c_str(), 0644), 0);
    const std::vector<std::string> before = Entries();

    const FileSaveResult result = SaveFileSafely(Path(c.path), kNew);
    EXPECT_FALSE(result.saved);
    EXPECT_NE(result.reason.find(c.errorPart), std::string::npos) << result.reason;
    EXPECT_EQ(result.reason.find(m_folder.Path()), std::string::npos) << result.reason;
    EXPECT_EQ(Entries(), before);
    EXPECT_EQ(ReadFile(Path("plain")), kOld);
    EXPECT_TRUE(file_test::Entries(Path("folder.hlv")).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Paths, FileSaveFailures,
    testing::Values(FailureCase{"FolderIsARegularFile", "plain/sub.hlv", "Not a directory"},
                    FailureCase{"FolderInTheWay", "folder.hlv", "folder"},
                    FailureCase{"Pipe", "pipe.hlv", "not a regular file"},
                    FailureCase{"FolderNotThere", "missing/sub.hlv", "No such file or directory"},
                    FailureCase{"NameTooLong",
                                "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"
                                "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"
                                "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"
                                "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn.hlv",
                                "File name too long"}),
    [](const testing::TestParamInfo<FailureCase>& p) { return std::string(p.param.name); });

struct LimitCase {
    const char* name;
    bool hardLink;  // forces the in-place way
    SaveWay way;
    std::size_t oldBytes;  // 0: a short old content
    const char* reason;
};

void PrintTo(const LimitCase& c, std::ostream* os)
{
    *os << c.name;
}

class FileSaveSizeLimit : public FileSave, public testing::WithParamInterface<LimitCase> {};

constexpr rlim_t kFileSizeLimit = 1000;

// What the child below found, as its exit status.
enum LimitOutcome { kAsExpected = 0, kSaved, kOtherReason, kOtherWay, kSignalNotRestored, kException };

// A file-size limit stops the write part-way. The process is neither killed
// (SIGXFSZ keeps its default action here) nor left with a changed signal
// disposition; the file keeps its old content and no temporary file stays.
TEST_P(FileSaveSizeLimit, FailsTheSaveAndKeepsTheOldContent)
{
    const LimitCase& c = GetParam();
    const std::string old = c.oldBytes == 0 ? kOld : std::string(c.oldBytes, 'o');
    WriteFile(Path("a.hlv"), old);
    if (c.hardLink) {
        ASSERT_EQ(link(Path("a.hlv").c_str(), Path("b.hlv").c_str()), 0);
    }
    const std::vector<std::string> before = Entries();
    const std::string big(4096, 'x');

    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        rlimit none{};
        setrlimit(RLIMIT_CORE, &none);  // a killed child leaves no core file
        rlimit fileSize{};
        getrlimit(RLIMIT_FSIZE, &fileSize);
        fileSize.rlim_cur = kFileSizeLimit;
        setrlimit(RLIMIT_FSIZE, &fileSize);
        FileSaveResult result;
        try {
            result = SaveFileSafely(Path("a.hlv"), big);
        } catch (...) {
            _exit(kException);  // ends the child here, not in the test runner's copy of itself
        }
        struct sigaction now {};
        sigaction(SIGXFSZ, nullptr, &now);
        _exit(result.saved                ? kSaved
              : result.reason != c.reason ? kOtherReason
              : result.way != c.way       ? kOtherWay
              : now.sa_handler != SIG_DFL ? kSignalNotRestored
                                          : kAsExpected);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), kAsExpected);
    EXPECT_EQ(ReadFile(Path("a.hlv")), old);
    if (c.hardLink) {
        EXPECT_EQ(ReadFile(Path("b.hlv")), old);
    }
    EXPECT_EQ(Entries(), before);
}

// In place, the new bytes stop at the limit and what they changed goes
// back; an old content over the limit cannot even be kept in a backup, so
// nothing is written.
INSTANTIATE_TEST_SUITE_P(
    Ways, FileSaveSizeLimit,
    testing::Values(LimitCase{"Renamed", false, SaveWay::Renamed, 0, "cannot write the data: File too large"},
                    LimitCase{"InPlace", true, SaveWay::InPlace, 0, "cannot write the data: File too large"},
                    LimitCase{"InPlaceOldContentOverTheLimit", true, SaveWay::InPlace, 2000,
                              "cannot keep a backup of the old content: File too large"}),
    [](const testing::TestParamInfo<LimitCase>& p) { return std::string(p.param.name); });

TEST_F(FileSave, ManyWritesLeaveOnlyTheFile)
{
    for (int i = 0; i < 20; ++i) {
        const FileSaveResult result = SaveFileSafely(Path("a.hlv"), kNew + std::to_string(i));
        ASSERT_TRUE(result.saved) << result.reason;
    }
    EXPECT_EQ(ReadFile(Path("a.hlv")), kNew + "19");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"a.hlv"}));
}

TEST_F(FileSave, ARelativePathIsTheCurrentFolders)
{
    const fs::path before = fs::current_path();
    fs::current_path(m_folder.Path());
    const FileSaveResult result = SaveFileSafely("plain.hlv", kNew);
    fs::current_path(before);
    ASSERT_TRUE(result.saved) << result.reason;
    EXPECT_EQ(ReadFile(Path("plain.hlv")), kNew);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"plain.hlv"}));
}

}  // namespace
