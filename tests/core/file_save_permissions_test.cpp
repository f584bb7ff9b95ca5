// Saving as an ordinary user: a folder or file the user may not write, a
// file the user may not read, another user's files and the user's own in a
// shared group folder, another user's file and a link another user planted
// in a sticky folder, a file system that fills up.
// scripts/permission-tests.sh prepares the other user's files and the small
// file system as root, names them in HALVET_SHARED_DIR, HALVET_STICKY_DIR
// and HALVET_SMALL_FS_DIR, and runs these tests as an ordinary user; run as
// root, or without those folders, they skip and say why.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_test_support.h"
#include "project/file_save.h"

using namespace file_test;

namespace {

const std::string kOld = "old contents\r\n";
const std::string kNew = "<Halvet_RGB version=\"100\">\r\n\t<Normal/>\r\n\t<Input/>\r\n</Halvet_RGB>\r\n\r\n";

class FileSavePermissions : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.Made()); }
    std::string Path(const std::string& name) const { return m_folder.Path(name); }
    TempFolder m_folder;
};

TEST_F(FileSavePermissions, AFileInAReadOnlyFolderIsWrittenInPlace)
{
    if (geteuid() == 0) {
        GTEST_SKIP() << "running as root, which may add files to any folder" << kRunAsMember;
    }
    WriteFile(Path("a.hlv"), kOld);
    ASSERT_EQ(chmod(Path("a.hlv").c_str(), 0640), 0);
    const ino_t inode = StatOf(Path("a.hlv")).st_ino;
    ASSERT_EQ(chmod(m_folder.Path().c_str(), 0555), 0);

    const FileSaveResult result = SaveFileSafely(Path("a.hlv"), kNew);
    ASSERT_TRUE(result.saved) << result.reason;
    EXPECT_EQ(result.way, SaveWay::InPlace);
    EXPECT_EQ(ReadFile(Path("a.hlv")), kNew);
    EXPECT_EQ(StatOf(Path("a.hlv")).st_ino, inode);
    EXPECT_EQ(ModeOf(Path("a.hlv")), mode_t(0640));
    EXPECT_EQ(Entries(m_folder.Path()), std::vector<std::string>{"a.hlv"});
}

TEST_F(FileSavePermissions, ANewFileInAReadOnlyFolderIsRefused)
{
    if (geteuid() == 0) {
        GTEST_SKIP() << "running as root, which may add files to any folder" << kRunAsMember;
    }
    ASSERT_EQ(chmod(m_folder.Path().c_str(), 0555), 0);
    const FileSaveResult result = SaveFileSafely(Path("new.hlv"), kNew);
    EXPECT_FALSE(result.saved);
    EXPECT_EQ(result.reason, "cannot create a file in the folder: Permission denied");
    EXPECT_TRUE(Entries(m_folder.Path()).empty());
}

TEST_F(FileSavePermissions, AWriteProtectedFileIsRefused)
{
    if (geteuid() == 0) {
        GTEST_SKIP() << "running as root, which may write any file" << kRunAsMember;
    }
    WriteFile(Path("a.hlv"), kOld);
    ASSERT_EQ(chmod(Path("a.hlv").c_str(), 0444), 0);
    const FileSaveResult result = SaveFileSafely(Path("a.hlv"), kNew);
    EXPECT_FALSE(result.saved);
    EXPECT_EQ(result.reason, "the file is write-protected: Permission denied");
    EXPECT_EQ(ReadFile(Path("a.hlv")), kOld);
    EXPECT_EQ(ModeOf(Path("a.hlv")), mode_t(0444));
    EXPECT_EQ(Entries(m_folder.Path()), std::vector<std::string>{"a.hlv"});
}

// A file the user may write but not read: a replacement needs no old
// content, but writing in place (here forced by a second link) does, to put
// it back should the write fail; that save is refused.
TEST_F(FileSavePermissions, AFileThatCannotBeReadIsNotWrittenInPlace)
{
    if (geteuid() == 0) {
        GTEST_SKIP() << "running as root, which may read any file" << kRunAsMember;
    }
    WriteFile(Path("alone.hlv"), kOld);
    WriteFile(Path("linked.hlv"), kOld);
    ASSERT_EQ(link(Path("linked.hlv").c_str(), Path("linked-2.hlv").c_str()), 0);
    for (const char* name : {"alone.hlv", "linked.hlv"}) {
        ASSERT_EQ(chmod(Path(name).c_str(), 0200), 0);
    }

    const FileSaveResult alone = SaveFileSafely(Path("alone.hlv"), kNew);
    ASSERT_TRUE(alone.saved) << alone.reason;
    EXPECT_EQ(alone.way, SaveWay::Renamed);
    EXPECT_EQ(ModeOf(Path("alone.hlv")), mode_t(0200));

    const FileSaveResult linked = SaveFileSafely(Path("linked.hlv"), kNew);
    EXPECT_FALSE(linked.saved);
    EXPECT_EQ(linked.way, SaveWay::InPlace);
    EXPECT_EQ(linked.reason, "cannot read the old content to keep it while writing in place: Permission denied");

    for (const char* name : {"alone.hlv", "linked.hlv"}) {
        ASSERT_EQ(chmod(Path(name).c_str(), 0600), 0);
    }
    EXPECT_EQ(ReadFile(Path("alone.hlv")), kNew);
    EXPECT_EQ(ReadFile(Path("linked.hlv")), kOld);
    EXPECT_EQ(Entries(m_folder.Path()), (std::vector<std::string>{"alone.hlv", "linked-2.hlv", "linked.hlv"}));
}

// Another user's files, group halvet-proj, mode 0660, in a setgid folder of
// that group (HALVET_SHARED_DIR), saved by a member of the group.
struct SharedCase {
    const char* name;
    std::vector<std::string> names;       // the file's names; the first is saved
    std::vector<std::string> attributes;  // extended attributes it was given
};

void PrintTo(const SharedCase& c, std::ostream* os)
{
    *os << c.name;
}

class FileSaveSharedFiles : public testing::TestWithParam<SharedCase> {};

// The owner's files, saved by a member of their group, who may write them
// but could not give a replacement their owner: written in place.
TEST_P(FileSaveSharedFiles, KeepOwnerGroupModeLinksAndAttributes)
{
    const SharedCase& c = GetParam();
    const std::string folder = PreparedFolder("HALVET_SHARED_DIR");
    SKIP_WITHOUT("HALVET_SHARED_DIR", folder);
    const std::string path = folder + "/" + c.names[0];
    const struct stat before = StatOf(path);
    const auto attributes = AttributesOf(path);
    const std::vector<std::string> entries = Entries(folder);
    // The case is what it claims to be: another user's file, saved by an
    // ordinary user, who could not pass it on by rename.
    ASSERT_NE(geteuid(), 0u) << "the shared-file tests must run as an ordinary user" << kRunAsMember;
    ASSERT_NE(geteuid(), before.st_uid) << "the shared-file tests must run as someone other than the owner";
    ASSERT_EQ(before.st_nlink, nlink_t(c.names.size()));
    ASSERT_EQ(before.st_mode & 07777, mode_t(0660));
    for (const std::string& attribute : c.attributes) {
        ASSERT_EQ(attributes.count(attribute), 1u) << attribute;
    }

    const std::string bytes = kNew + c.name;
    const FileSaveResult result = SaveFileSafely(path, bytes);
    ASSERT_TRUE(result.saved) << result.reason;
    EXPECT_EQ(result.way, SaveWay::InPlace);
    const struct stat after = StatOf(path);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_nlink, before.st_nlink);
    EXPECT_EQ(AttributesOf(path), attributes);
    for (const std::string& name : c.names) {
        EXPECT_EQ(ReadFile(folder + "/" + name), bytes) << name;
    }
    EXPECT_EQ(Entries(folder), entries);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, FileSaveSharedFiles,
    testing::Values(SharedCase{"GroupFile", {"group.hlv"}, {}},
                    SharedCase{"HardLink", {"linked.hlv", "linked-2.hlv"}, {}},
                    SharedCase{"Acl", {"acl.hlv"}, {"system.posix_acl_access"}},
                    SharedCase{"ExtendedAttribute", {"note.hlv"}, {"user.halvet.note"}},
                    SharedCase{"AllAtOnce", {"all.hlv", "all-2.hlv"}, {"system.posix_acl_access", "user.halvet.note"}}),
    [](const testing::TestParamInfo<SharedCase>& p) { return std::string(p.param.name); });

// The member's own file in the group's folder (mode 0660 in a 2770 folder),
// with an ACL entry and a user attribute: the member can give a replacement
// all of it, so the save renames, and the file keeps every part.
TEST(FileSaveSharedFolder, TheMembersOwnFileIsReplacedKeepingGroupModeAclAndAttributes)
{
    const std::string folder = PreparedFolder("HALVET_SHARED_DIR");
    SKIP_WITHOUT("HALVET_SHARED_DIR", folder);
    const std::string path = folder + "/mine.hlv";
    const struct stat before = StatOf(path);
    const auto attributes = AttributesOf(path);
    const std::vector<std::string> entries = Entries(folder);
    ASSERT_NE(geteuid(), 0u) << "must run as an ordinary user" << kRunAsMember;
    ASSERT_EQ(before.st_uid, geteuid());
    ASSERT_NE(before.st_gid, getegid()) << "the file's group is the shared one, not the member's own";
    ASSERT_EQ(before.st_mode & 07777, mode_t(0660));
    ASSERT_EQ(StatOf(folder).st_mode & 07777, mode_t(02770));
    ASSERT_EQ(attributes.count("system.posix_acl_access"), 1u);
    ASSERT_EQ(attributes.count("user.halvet.note"), 1u);

    const FileSaveResult result = SaveFileSafely(path, kNew);
    ASSERT_TRUE(result.saved) << result.reason;
    EXPECT_EQ(result.way, SaveWay::Renamed);
    const struct stat after = StatOf(path);
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_nlink, nlink_t(1));
    EXPECT_EQ(AttributesOf(path), attributes);
    EXPECT_EQ(ReadFile(path), kNew);
    EXPECT_EQ(Entries(folder), entries);
}

// Another user's writable file in a sticky folder (HALVET_STICKY_DIR),
// where only its owner may rename over it.
TEST(FileSaveStickyFolder, AnotherUsersFileIsWrittenInPlace)
{
    const std::string folder = PreparedFolder("HALVET_STICKY_DIR");
    SKIP_WITHOUT("HALVET_STICKY_DIR", folder);
    const std::string path = folder + "/other.hlv";
    ASSERT_NE(StatOf(folder).st_mode & S_ISVTX, 0u);
    const struct stat before = StatOf(path);
    const std::vector<std::string> entries = Entries(folder);
    ASSERT_NE(geteuid(), 0u) << "must run as an ordinary user" << kRunAsMember;
    ASSERT_NE(geteuid(), before.st_uid) << "must run as someone other than the owner";

    const FileSaveResult result = SaveFileSafely(path, kNew);
    ASSERT_TRUE(result.saved) << result.reason;
    EXPECT_EQ(result.way, SaveWay::InPlace);
    EXPECT_EQ(StatOf(path).st_ino, before.st_ino);
    const struct stat after = StatOf(path);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(ReadFile(path), kNew);
    EXPECT_EQ(Entries(folder), entries);
}

// A link that another user put in the sticky, world-writable folder,
// pointing at the member's own file: with fs.protected_symlinks on (as
// scripts/permission-tests.sh turns it on for its run) the kernel does not
// follow it for the member, neither to save nor to open, and the member's
// file stays as it was.
TEST(FileSaveStickyFolder, ALinkAnotherUserPlantedIsNotFollowed)
{
    const std::string folder = PreparedFolder("HALVET_STICKY_DIR");
    SKIP_WITHOUT("HALVET_STICKY_DIR", folder);
    const std::string link = folder + "/planted.hlv";
    std::string target;
    ASSERT_TRUE(PlantedLink(link, target));
    const struct stat victim = StatOf(target);
    const std::string before = ReadFile(target);
    const std::vector<std::string> entries = Entries(folder);

    const FileSaveResult result = SaveFileSafely(link, kNew);
    EXPECT_FALSE(result.saved);
    EXPECT_EQ(result.reason, "cannot follow the symbolic link: Permission denied");
    EXPECT_EQ(ReadFile(target), before);
    EXPECT_EQ(StatOf(target).st_ino, victim.st_ino);
    EXPECT_EQ(StatOf(target).st_mtime, victim.st_mtime);
    struct stat linkStatus {};
    ASSERT_EQ(lstat(link.c_str(), &linkStatus), 0);
    EXPECT_TRUE(S_ISLNK(linkStatus.st_mode));
    EXPECT_EQ(Entries(folder), entries);
}

struct FullCase {
    const char* name;
    bool hardLink;  // forces the in-place way
    SaveWay way;
};

void PrintTo(const FullCase& c, std::ostream* os)
{
    *os << c.name;
}

class FileSaveFullFileSystem : public testing::TestWithParam<FullCase> {};

// A save bigger than the small file system (HALVET_SMALL_FS_DIR) fails; the
// file keeps its old content and length, and no temporary file takes up the
// room, so a small save afterwards works.
TEST_P(FileSaveFullFileSystem, FailsAndKeepsTheOldContent)
{
    const FullCase& c = GetParam();
    const std::string small = PreparedFolder("HALVET_SMALL_FS_DIR");
    SKIP_WITHOUT("HALVET_SMALL_FS_DIR", small);
    const TempFolder folder(small);
    ASSERT_TRUE(folder.Made());
    WriteFile(folder.Path("a.hlv"), kOld);
    if (c.hardLink) {
        ASSERT_EQ(link(folder.Path("a.hlv").c_str(), folder.Path("b.hlv").c_str()), 0);
    }
    const std::vector<std::string> entries = Entries(folder.Path());

    const FileSaveResult result = SaveFileSafely(folder.Path("a.hlv"), std::string(8 * 1024 * 1024, 'x'));
    EXPECT_FALSE(result.saved);
    EXPECT_EQ(result.way, c.way);
    EXPECT_EQ(result.reason, "cannot write the data: No space left on device");
    EXPECT_EQ(ReadFile(folder.Path("a.hlv")), kOld);
    if (c.hardLink) {
        EXPECT_EQ(ReadFile(folder.Path("b.hlv")), kOld);
    }
    EXPECT_EQ(Entries(folder.Path()), entries);

    const FileSaveResult next = SaveFileSafely(folder.Path("a.hlv"), kNew);
    ASSERT_TRUE(next.saved) << next.reason;
    EXPECT_EQ(ReadFile(folder.Path("a.hlv")), kNew);
}

INSTANTIATE_TEST_SUITE_P(Ways, FileSaveFullFileSystem,
                         testing::Values(FullCase{"Renamed", false, SaveWay::Renamed},
                                         FullCase{"InPlace", true, SaveWay::InPlace}),
                         [](const testing::TestParamInfo<FullCase>& p) { return std::string(p.param.name); });

}  // namespace
