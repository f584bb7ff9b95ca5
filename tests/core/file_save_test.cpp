// Saving without ever losing a file or what it is: a new file appears whole,
// a replacement carries the old file's mode, owner, ACL and extended
// attributes, a file that cannot be replaced so is written in place and
// gets its old content back when that fails, links are followed.
// The cases that need an ordinary user or another user's files are in
// file_save_permissions_test.cpp.
#include "project/file_save.h"

#include <algorithm>
#include <climits>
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

// What saves killed on the way leave beside the file: Open names them, and
// the next save that goes through removes them, and nothing else.
TEST_F(FileSave, LeftoverTemporaryFilesAreReportedThenRemovedByTheNextSave)
{
    WriteFile(Path("a.hlv"), kOld);
    const std::vector<std::string> ofTheFile = {".a.hlv.0123abcd.tmp", ".a.hlv.zzzzzzzz.tmp"};
    const std::vector<std::string> ofItsBackups = {".a.hlv.backup.hlv.abcdefgh.tmp",
                                                   ".a.hlv.backup-2.hlv.abcdefgh.tmp"};
    // Names of other files, or not as a save makes them.
    const std::vector<std::string> others = {".b.hlv.abcdefgh.tmp",
                                             ".a.hlv.ABCDEFGH.tmp",
                                             ".a.hlv.abcdefg.tmp",
                                             ".a.hlv.abcdefghi.tmp",
                                             "a.hlv.abcdefgh.tmp",
                                             ".a.hlv.abcdefgh.temp",
                                             ".a.hlv.backup.hlv.hlv.abcdefgh.tmp"};
    for (const auto* names : {&ofTheFile, &ofItsBackups, &others}) {
        for (const std::string& name : *names) {
            WriteFile(Path(name), "what a save was writing");
        }
    }
    ASSERT_EQ(mkdir(Path(".a.hlv.folder00.tmp").c_str(), 0755), 0);  // not a file

    const std::string real = fs::canonical(m_folder.Path()).string();
    std::vector<std::string> expected;
    for (const std::string& name : ofTheFile) {
        expected.push_back(real + "/" + name);
    }
    EXPECT_EQ(OpenProjectFile(Path("a.hlv")).temporaries, expected);

    const FileSaveResult result = SaveFileSafely(Path("a.hlv"), kNew);
    ASSERT_TRUE(result.saved) << result.reason;
    std::vector<std::string> left = others;
    left.push_back(".a.hlv.folder00.tmp");
    left.push_back("a.hlv");
    std::sort(left.begin(), left.end());
    EXPECT_EQ(Entries(), left);
    EXPECT_TRUE(OpenProjectFile(Path("a.hlv")).temporaries.empty());
}

// A file whose name fills the temporary names' room shares them with every
// file of the same beginning: they are reported, never removed.
TEST_F(FileSave, TemporaryFilesOfALongNameAreKept)
{
    const std::string name = std::string(220, 'n') + ".hlv";
    const std::string temporary = "." + name.substr(0, 200) + ".abcdefgh.tmp";
    WriteFile(Path(name), kOld);
    WriteFile(Path(temporary), "what a save of this or another file was writing");
    EXPECT_EQ(OpenProjectFile(Path(name)).temporaries,
              std::vector<std::string>{fs::canonical(m_folder.Path()).string() + "/" + temporary});
    const FileSaveResult result = SaveFileSafely(Path(name), kNew);
    ASSERT_TRUE(result.saved) << result.reason;
    EXPECT_EQ(Entries(), (std::vector<std::string>{temporary, name}));
}

// A file whose whole path the kernel still takes, but not its backup's,
// which is longer than PATH_MAX: the backup is found from its folder, and
// reported by its whole path.
TEST_F(FileSave, ABackupWhosePathIsTooLongForTheKernelIsStillFound)
{
    const std::string root = fs::canonical(m_folder.Path()).string();
    const std::string name = "a.hlv";
    const std::string backupName = name + ".backup.hlv";
    // The file's path PATH_MAX - 2 bytes long: the backup's is past it.
    const std::size_t folderLength = PATH_MAX - 2 - 1 - name.size();
    std::string folder = root;
    for (int level = 0; folder.size() < folderLength; ++level) {
        const std::size_t room = folderLength - folder.size() - 1;
        folder += "/" + std::string(std::min<std::size_t>(room, 200), char('a' + level % 26));
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0) << folder.size();
    }
    const std::string path = folder + "/" + name;
    ASSERT_EQ(path.size(), std::size_t(PATH_MAX - 2));
    WriteFile(path, kOld);
    struct stat status {};
    ASSERT_NE(lstat((folder + "/" + backupName).c_str(), &status), 0) << "the kernel takes the backup's path";
    // Made from its folder, as only that reaches it.
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    const int backup = openat(dir, backupName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    close(dir);
    ASSERT_GE(backup, 0);
    close(backup);

    EXPECT_EQ(OpenProjectFile(path).backups, std::vector<std::string>{folder + "/" + backupName});
    const FileSaveResult result = SaveFileSafely(path, kNew);
    ASSERT_TRUE(result.saved) << result.reason;
    EXPECT_EQ(ReadFile(path), kNew);
}

// A saved file is what the next Save compares with.
TEST_F(FileSave, TellsWhatTheFileIsNow)
{
    for (const bool existed : {false, true}) {
        if (existed) {
            WriteFile(Path("a.hlv"), kOld);
        }
        const FileSaveResult result = SaveFileSafely(Path("a.hlv"), kNew);
        ASSERT_TRUE(result.saved) << result.reason;
        const struct stat status = StatOf(Path("a.hlv"));
        EXPECT_TRUE(result.snapshot.known);
        EXPECT_EQ(result.snapshot.inode, std::uint64_t(status.st_ino));
        EXPECT_EQ(result.snapshot.size, std::int64_t(kNew.size()));
        EXPECT_EQ(CompareWithDisk(Path("a.hlv"), result.snapshot), DiskChange::Unchanged);
        WriteFile(Path("a.hlv"), kOld);
        EXPECT_EQ(CompareWithDisk(Path("a.hlv"), result.snapshot), DiskChange::Changed);
        ASSERT_EQ(unlink(Path("a.hlv").c_str()), 0);
    }
}

// A document that must be closed unsaved goes to a file of its own, never
// over another one.
TEST_F(FileSave, AnUnsavedDocumentIsKeptInAFileOfItsOwn)
{
    const std::string state = Path("state");
    const char* before = std::getenv("XDG_STATE_HOME");
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    std::string reason;
    const std::string first = KeepUnsavedDocument(kNew, reason);
    const std::string second = KeepUnsavedDocument(kOld, reason);
    if (before != nullptr) {
        setenv("XDG_STATE_HOME", before, 1);
    } else {
        unsetenv("XDG_STATE_HOME");
    }
    EXPECT_EQ(first, state + "/halvet/unsaved.hlv") << reason;
    EXPECT_EQ(second, state + "/halvet/unsaved-2.hlv") << reason;
    EXPECT_EQ(ReadFile(first), kNew);
    EXPECT_EQ(ReadFile(second), kOld);
    EXPECT_EQ(ModeOf(state + "/halvet"), mode_t(0700));
}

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
