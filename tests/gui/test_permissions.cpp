// Saving through the real main window as an ordinary user, on files whose
// owner, group, ACL, attributes, links or folder make the way of saving
// matter, and the geometry store in a HOME that cannot take it.
// scripts/permission-tests.sh prepares another user's files and a small file
// system as root, names them in HALVET_SHARED_DIR, HALVET_STICKY_DIR and
// HALVET_SMALL_FS_DIR, and runs this program as a member of the files' group
// under an X server of its own. Run as root, or without those folders, the
// tests skip and say why; CTest then counts the program as not run.
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <wx/bmpbuttn.h>

#include "core/file_test_support.h"
#include "file_commands.h"
#include "geometry_store.h"
#include "harness.h"

using namespace driver;
using namespace file_commands;
using file_test::kRunAsMember;
using file_test::PreparedFolder;

namespace {

#define SKIP_AS_ROOT(why)                                        \
    if (geteuid() == 0) {                                        \
        GTEST_SKIP() << "running as root, " why << kRunAsMember; \
    }

// What a save must keep of a file, and which file it is.
struct Identity {
    uid_t owner;
    gid_t group;
    mode_t mode;
    nlink_t links;
    ino_t inode;
    std::map<std::string, std::string> attributes;  // the ACL among them

    bool operator==(const Identity& other) const
    {
        return owner == other.owner && group == other.group && mode == other.mode && links == other.links &&
               inode == other.inode && attributes == other.attributes;
    }
};

void PrintTo(const Identity& id, std::ostream* os)
{
    *os << "owner " << id.owner << ", group " << id.group << ", mode " << std::oct << id.mode << std::dec << ", "
        << id.links << " links, inode " << id.inode << ", attributes";
    for (const auto& [name, value] : id.attributes) {
        *os << " " << name << " (" << value.size() << " bytes)";
    }
}

Identity IdentityOf(const std::string& path)
{
    const struct stat status = file_test::StatOf(path);
    return Identity{status.st_uid,   status.st_gid, mode_t(status.st_mode & 07777),
                    status.st_nlink, status.st_ino, file_test::AttributesOf(path)};
}

// Opens the file in the window, adds a step to each sequence and saves with
// File > Save; any box fails the test.
void AddStepsAndSave(MainFrame* frame, const std::string& path)
{
    OpenProject(frame, path);
    Click(FrameAccess::AddNormal(frame));
    Click(FrameAccess::AddSwitched(frame));
    ASSERT_TRUE(TitleHasStar(frame));
    ChooseMenu(frame, wxT("&File"), wxT("&Save"));
}

// Gives a folder of the test its permission bits back, so it can go.
class FolderMode {
public:
    FolderMode(std::string path, mode_t mode) : m_path(std::move(path)) { EXPECT_EQ(chmod(m_path.c_str(), mode), 0); }
    ~FolderMode() { chmod(m_path.c_str(), 0755); }
    FolderMode(const FolderMode&) = delete;
    FolderMode& operator=(const FolderMode&) = delete;

private:
    std::string m_path;
};

}  // namespace

// ---------------------------------------------------------------------------
// Other users' files

// The owner's file in the group's folder: group halvet-proj, mode 0660, a
// second name, an ACL entry and a user attribute. The member may write it
// but could not give a replacement its owner: it is written in place, and
// stays the owner's, with everything it had.
TEST(SharedFile, AGroupMemberSavesAndTheFileStaysAsItWas)
{
    const std::string folder = PreparedFolder("HALVET_SHARED_DIR");
    SKIP_WITHOUT("HALVET_SHARED_DIR", folder);
    const std::string path = folder + "/window.hlv";
    const std::string second = folder + "/window-2.hlv";
    const Identity before = IdentityOf(path);
    const std::vector<std::string> entries = Entries(folder);
    // The case is what it claims to be: saved by an ordinary user who is
    // not the owner, and so could not pass the file on by rename.
    ASSERT_NE(geteuid(), 0u) << "must run as an ordinary user" << kRunAsMember;
    ASSERT_NE(before.owner, geteuid());
    ASSERT_EQ(before.mode, mode_t(0660));
    ASSERT_EQ(before.links, nlink_t(2));
    ASSERT_EQ(before.attributes.count("system.posix_acl_access"), 1u);
    ASSERT_EQ(before.attributes.count("user.halvet.note"), 1u);

    MainFrame* frame = OpenMainFrame();
    AddStepsAndSave(frame, path);

    EXPECT_FALSE(TitleHasStar(frame));
    EXPECT_EQ(IdentityOf(path), before);
    EXPECT_EQ(ReadFile(path), ProjectBytesOf(frame));
    EXPECT_EQ(ReadFile(second), ProjectBytesOf(frame));
    EXPECT_EQ(Entries(folder), entries);
}

// The member's own file in the group's folder, with the same ACL entry and
// attribute: the member can give a replacement all of it, so the save
// renames, and the file keeps its group, mode, ACL and attribute.
TEST(SharedFile, TheMembersOwnFileIsReplacedAndKeepsEverything)
{
    const std::string folder = PreparedFolder("HALVET_SHARED_DIR");
    SKIP_WITHOUT("HALVET_SHARED_DIR", folder);
    const std::string path = folder + "/window-mine.hlv";
    const Identity before = IdentityOf(path);
    const std::vector<std::string> entries = Entries(folder);
    ASSERT_NE(geteuid(), 0u) << "must run as an ordinary user" << kRunAsMember;
    ASSERT_EQ(before.owner, geteuid());
    ASSERT_NE(before.group, getegid());
    ASSERT_EQ(before.mode, mode_t(0660));
    ASSERT_EQ(before.links, nlink_t(1));
    ASSERT_EQ(before.attributes.count("system.posix_acl_access"), 1u);
    ASSERT_EQ(before.attributes.count("user.halvet.note"), 1u);

    MainFrame* frame = OpenMainFrame();
    AddStepsAndSave(frame, path);

    EXPECT_FALSE(TitleHasStar(frame));
    Identity expected = before;
    expected.inode = IdentityOf(path).inode;
    EXPECT_NE(expected.inode, before.inode) << "written in place, not replaced";
    EXPECT_EQ(IdentityOf(path), expected);
    EXPECT_EQ(ReadFile(path), ProjectBytesOf(frame));
    EXPECT_EQ(Entries(folder), entries);
}

// Another user's writable file in a sticky folder, where only its owner may
// rename over it: written in place.
TEST(StickyFolder, AnotherUsersFileIsSavedInPlace)
{
    const std::string folder = PreparedFolder("HALVET_STICKY_DIR");
    SKIP_WITHOUT("HALVET_STICKY_DIR", folder);
    const std::string path = folder + "/window.hlv";
    ASSERT_NE(file_test::StatOf(folder).st_mode & S_ISVTX, 0u);
    const Identity before = IdentityOf(path);
    ASSERT_NE(before.owner, geteuid());
    const std::vector<std::string> entries = Entries(folder);

    MainFrame* frame = OpenMainFrame();
    AddStepsAndSave(frame, path);

    EXPECT_FALSE(TitleHasStar(frame));
    EXPECT_EQ(IdentityOf(path), before);
    EXPECT_EQ(ReadFile(path), ProjectBytesOf(frame));
    EXPECT_EQ(Entries(folder), entries);
}

// Save As onto a link that another user planted in the sticky folder,
// pointing at the member's own file: the window asks before replacing
// what is there, and on Yes the kernel's link protection
// (fs.protected_symlinks, on for the run) refuses the save, which says so;
// the member's file stays as it was and the document keeps its "*".
TEST(StickyFolder, SaveAsOntoALinkAnotherUserPlantedIsRefused)
{
    const std::string folder = PreparedFolder("HALVET_STICKY_DIR");
    SKIP_WITHOUT("HALVET_STICKY_DIR", folder);
    const std::string link = folder + "/window-planted.hlv";
    std::string target;
    ASSERT_TRUE(file_test::PlantedLink(link, target));
    const Identity victim = IdentityOf(target);
    const std::string content = ReadFile(target);

    MainFrame* frame = OpenMainFrame();
    Click(FrameAccess::AddNormal(frame));
    wxTEST_DIALOG(ChooseMenu(frame, wxT("&File"), wxT("Save &As")), SaveDialog(folder + "/window-planted"),
                  ReplaceFile(link, wxID_YES),
                  SaveErrorSaying(link, "cannot follow the symbolic link: Permission denied"));
    EXPECT_TRUE(TitleHasStar(frame));
    EXPECT_EQ(ReadFile(target), content);
    EXPECT_EQ(IdentityOf(target), victim);
    struct stat linkStatus {};
    ASSERT_EQ(lstat(link.c_str(), &linkStatus), 0);
    EXPECT_TRUE(S_ISLNK(linkStatus.st_mode));
}

// ---------------------------------------------------------------------------
// The user's own files, protected

// A writable file in a folder the user may not add files to: no replacement
// can be made there, so the file is written in place.
TEST(ReadOnlyFolder, AWritableFileInItIsSavedInPlace)
{
    SKIP_AS_ROOT("which may add files to any folder");
    const std::string dir = MakeTempDir("read-only");
    const std::string path = CopyFixture("example.hlv", dir);
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    const Identity before = IdentityOf(path);
    const FolderMode readOnly(dir, 0555);

    MainFrame* frame = OpenMainFrame();
    AddStepsAndSave(frame, path);

    EXPECT_FALSE(TitleHasStar(frame));
    EXPECT_EQ(IdentityOf(path), before);
    EXPECT_EQ(ReadFile(path), ProjectBytesOf(frame));
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"example.hlv"}));
}

// A write-protected file: the save is refused with its reason, the "*"
// stays, and closing with Yes meets the same refusal and stays open.
TEST(WriteProtectedFile, SaveFailsAndTheStarStays)
{
    SKIP_AS_ROOT("which may write any file");
    const std::string dir = MakeTempDir("protected");
    const std::string path = CopyFixture("example.hlv", dir);
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    MainFrame* frame = OpenMainFrame();
    OpenProject(frame, path);
    Click(FrameAccess::AddSwitched(frame));

    const char* reason = "the file is write-protected: Permission denied";
    wxTEST_DIALOG(ChooseMenu(frame, wxT("&File"), wxT("&Save")), SaveErrorSaying(path, reason));
    EXPECT_TRUE(TitleHasStar(frame));
    wxTEST_DIALOG(frame->Close(), SaveBeforeExiting(wxID_YES), SaveErrorSaying(path, reason));
    EXPECT_TRUE(IsAlive(frame));
    EXPECT_TRUE(TitleHasStar(frame));

    EXPECT_EQ(ReadFile(path), Fixture("example.hlv"));
    EXPECT_EQ(file_test::ModeOf(path), mode_t(0444));
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"example.hlv"}));
}

// ---------------------------------------------------------------------------
// A file system that is full

class FullFileSystem : public testing::TestWithParam<SaveWayCase> {};

// On the small file system, filled up: the save that needs more room fails
// with its reason, the "*" stays and every name keeps the old content; once
// there is room again, the same Save goes through.
TEST_P(FullFileSystem, SaveFailsAndKeepsTheOldContent)
{
    const SaveWayCase& c = GetParam();
    const std::string small = PreparedFolder("HALVET_SMALL_FS_DIR");
    SKIP_WITHOUT("HALVET_SMALL_FS_DIR", small);
    const file_test::TempFolder folder(small);
    ASSERT_TRUE(folder.Made());
    const std::string path = CopyFixture("example.hlv", folder.Path());
    if (c.hardLink) {
        ASSERT_EQ(link(path.c_str(), folder.Path("second.hlv").c_str()), 0);
    }
    MainFrame* frame = OpenMainFrame();
    OpenProject(frame, path);
    // More than the page the old content takes, which an in-place write
    // could reuse.
    while (ProjectBytesOf(frame).size() <= 4096 + 1024) {
        Click(FrameAccess::AddNormal(frame));
    }
    const std::string filler = folder.Path("filler");
    FillUp(filler);
    const std::vector<std::string> entries = Entries(folder.Path());

    wxTEST_DIALOG(ChooseMenu(frame, wxT("&File"), wxT("&Save")),
                  SaveErrorSaying(path, "cannot write the data: No space left on device"));
    EXPECT_TRUE(TitleHasStar(frame));
    for (const std::string& name : entries) {
        if (name != "filler") {
            EXPECT_EQ(ReadFile(folder.Path(name)), Fixture("example.hlv")) << name;
        }
    }
    EXPECT_EQ(Entries(folder.Path()), entries);

    ASSERT_EQ(unlink(filler.c_str()), 0);
    ChooseMenu(frame, wxT("&File"), wxT("&Save"));
    EXPECT_FALSE(TitleHasStar(frame));
    EXPECT_EQ(ReadFile(path), ProjectBytesOf(frame));
    if (c.hardLink) {
        EXPECT_EQ(ReadFile(folder.Path("second.hlv")), ProjectBytesOf(frame));
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, FullFileSystem, testing::ValuesIn(SaveWays()), SaveWayName);

// ---------------------------------------------------------------------------
// The file systems of USB sticks, through FUSE

struct StickCase {
    const char* name;
    const char* variable;  // names the mounted file system
    int full;              // what a write says when it has no room left
};

void PrintTo(const StickCase& c, std::ostream* os)
{
    *os << c.name;
}

class UsbStick : public testing::TestWithParam<StickCase> {};

// FAT through fusefat and exFAT through exfat-fuse, mounted by
// scripts/permission-tests.sh: Save As to a new name, then Save, each
// whole; a save the full file system stops fails with the old file kept
// and the "*" staying, and goes through once there is room.
TEST_P(UsbStick, SaveAsANewNameThenSaveAndAFailedSaveKeepsTheOldFile)
{
    const std::string mount = PreparedFolder(GetParam().variable);
    if (mount.empty()) {
        GTEST_SKIP() << GetParam().variable << " is not set: scripts/permission-tests.sh mounts it as root";
    }
    const file_test::TempFolder folder(mount);
    ASSERT_TRUE(folder.Made()) << mount;
    const std::string path = folder.Path("show.hlv");
    MainFrame* frame = OpenMainFrame();
    Click(FrameAccess::AddNormal(frame));
    wxTEST_DIALOG(ChooseMenu(frame, wxT("&File"), wxT("Save &As")), SaveDialog(folder.Path("show")));
    EXPECT_FALSE(TitleHasStar(frame));
    EXPECT_EQ(ReadFile(path), ProjectBytesOf(frame));

    Click(FrameAccess::AddSwitched(frame));
    ChooseMenu(frame, wxT("&File"), wxT("&Save"));
    EXPECT_FALSE(TitleHasStar(frame));
    EXPECT_EQ(ReadFile(path), ProjectBytesOf(frame));
    EXPECT_EQ(Entries(folder.Path()), (std::vector<std::string>{"show.hlv"}));

    const std::string saved = ReadFile(path);
    for (int i = 0; i < 40; ++i) {
        Click(FrameAccess::AddNormal(frame));
    }
    const std::string filler = folder.Path("filler");
    FillUp(filler, GetParam().full);
    wxTEST_DIALOG(ChooseMenu(frame, wxT("&File"), wxT("&Save")), SaveError(path));
    EXPECT_TRUE(TitleHasStar(frame));
    EXPECT_EQ(ReadFile(path), saved);
    EXPECT_EQ(Entries(folder.Path()), (std::vector<std::string>{"filler", "show.hlv"}));

    ASSERT_EQ(unlink(filler.c_str()), 0);
    ChooseMenu(frame, wxT("&File"), wxT("&Save"));
    EXPECT_FALSE(TitleHasStar(frame));
    EXPECT_EQ(ReadFile(path), ProjectBytesOf(frame));
}

INSTANTIATE_TEST_SUITE_P(FileSystems, UsbStick,
                         testing::Values(StickCase{"Fat", "HALVET_FAT_DIR", EPERM},
                                         StickCase{"Exfat", "HALVET_EXFAT_DIR", ENOSPC}),
                         [](const testing::TestParamInfo<StickCase>& p) { return std::string(p.param.name); });

// exFAT whose folders take no new file (HALVET_EXFAT_LOCKED_DIR, with
// window.hlv and window-limit.hlv, each an empty project): Save writes the
// file in place; a save in place that a file size limit stops fails, and
// the file holds its old content.
TEST(UsbStickFolderThatTakesNoNewFile, SaveGoesInPlaceAndAFailedOneLeavesTheOldFile)
{
    const std::string mount = PreparedFolder("HALVET_EXFAT_LOCKED_DIR");
    SKIP_WITHOUT("HALVET_EXFAT_LOCKED_DIR", mount);
    const std::vector<std::string> entries = Entries(mount);

    const std::string path = mount + "/window.hlv";
    MainFrame* frame = OpenMainFrame();
    AddStepsAndSave(frame, path);
    EXPECT_FALSE(TitleHasStar(frame));
    EXPECT_EQ(ReadFile(path), ProjectBytesOf(frame));

    const std::string limited = mount + "/window-limit.hlv";
    const std::string old = ReadFile(limited);
    OpenProject(frame, limited);
    for (int i = 0; i < 40; ++i) {
        Click(FrameAccess::AddNormal(frame));
    }
    {
        const FileSizeLimit full(old.size() + 10);
        wxTEST_DIALOG(ChooseMenu(frame, wxT("&File"), wxT("&Save")),
                      SaveErrorSaying(limited, "cannot write the data: File too large"));
    }
    EXPECT_TRUE(TitleHasStar(frame));
    EXPECT_EQ(ReadFile(limited), old);
    EXPECT_EQ(Entries(mount), entries);
}

// ---------------------------------------------------------------------------
// The geometry store where only an ordinary user meets a refusal

INSTANTIATE_TEST_SUITE_P(
    Member, GeometryStore,
    testing::Values(GeometryCase{"readOnlyHome", kCompleteStore, StoreHome::ReadOnly, true, true},
                    GeometryCase{"unreadableStore", kCompleteStore, StoreHome::UnreadableStore, false, true},
                    GeometryCase{"fullFileSystem", kCompleteStore, StoreHome::FullFileSystem, true, false}),
    [](const testing::TestParamInfo<GeometryCase>& p) { return std::string(p.param.name); });
