// Replacing a file without ever losing it: the new bytes appear whole or the
// old file stays as it was, links are followed, permission bits are kept.
#include "project/atomic_file.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty string, not an error of its own.
std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Writes in place: an existing file keeps its permission bits, and a new one gets 0666 less the
// umask, so 0644 under the 022 that SetUp sets.
void Write(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The mask drops the file type and keeps the permission, set-ID and sticky bits. stat follows
// links, so a link reports the mode of its target.
mode_t ModeOf(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// lstat looks at the name itself, so a link to a missing file still counts as a link; a name that
// does not exist does not.
bool IsLink(const std::string& path)
{
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

// Gives each test a folder of its own and a known umask. TearDown also runs after a failed
// assertion, so tests may return early without cleaning up.
class AtomicFile : public testing::Test {
protected:
    void SetUp() override
    {
        std::string templ = (fs::temp_directory_path() / "halvet-atomic-XXXXXX").string();
        // mkdtemp writes the generated name over the X characters in the string's own buffer, so
        // the name is copied to m_dir only afterwards.
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        m_dir = templ;
        // The umask belongs to the whole process: fixing it keeps the expected modes independent
        // of the user's settings, and the old value is kept for TearDown.
        m_oldUmask = umask(022);
    }

    void TearDown() override
    {
        umask(m_oldUmask);
        std::error_code ignored;
        // A test that made the folder read-only may have stopped before undoing it, and entries
        // cannot be removed from a folder without write permission.
        fs::permissions(m_dir, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(m_dir, ignored);
    }

    std::string Path(const std::string& name) const { return m_dir + "/" + name; }

    // Every name in a folder: a leftover temporary file shows here.
    static std::vector<std::string> Entries(const std::string& dir)
    {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
            names.push_back(entry.path().filename().string());
        }
        // A directory iterator gives names in no particular order; sorted, they can be compared
        // with a literal list.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::vector<std::string> Entries() const { return Entries(m_dir); }

    std::string m_dir;
    mode_t m_oldUmask = 022;
};

// The two contents differ in length and from the first byte, so a file that is half replaced
// equals neither.
const std::string kOld = "old contents\r\n";
const std::string kNew = "<Halvet_RGB version=\"100\">\r\n\t<Normal/>\r\n\t<Input/>\r\n</Halvet_RGB>\r\n\r\n";

TEST_F(AtomicFile, CreatesANewFileWithTheUmasksMode)
{
    // 0666 less 027 is 0640, which differs both from the 0644 of the fixture's umask and from the
    // 0600 that mkstemp gives. TearDown restores the umask.
    umask(027);
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(Path("new.hlv"), kNew, error)) << error;
    EXPECT_EQ(Read(Path("new.hlv")), kNew);
    EXPECT_EQ(ModeOf(Path("new.hlv")), mode_t(0640));
    EXPECT_EQ(Entries(), (std::vector<std::string>{"new.hlv"}));
}

TEST_F(AtomicFile, EmptyContentsGiveAnEmptyFile)
{
    // With old bytes in place first, a write that did nothing for empty contents would show up as
    // kOld.
    Write(Path("a.hlv"), kOld);
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(Path("a.hlv"), "", error)) << error;
    EXPECT_EQ(Read(Path("a.hlv")), "");
}

TEST_F(AtomicFile, ReplacingKeepsThePermissionBits)
{
    // 0666 has bits that the umask of 022 clears: a mode merely passed to open when creating the
    // file would come out as 0644. The others differ from what a new file gets by default, or from
    // a private temporary file's 0600.
    for (const mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0604), mode_t(0755), mode_t(0666)}) {
        Write(Path("a.hlv"), kOld);
        ASSERT_EQ(chmod(Path("a.hlv").c_str(), mode), 0);
        std::string error;
        ASSERT_TRUE(WriteFileAtomically(Path("a.hlv"), kNew, error)) << error;
        EXPECT_EQ(Read(Path("a.hlv")), kNew);
        EXPECT_EQ(ModeOf(Path("a.hlv")), mode) << std::oct << mode;
        EXPECT_EQ(Entries(), (std::vector<std::string>{"a.hlv"}));
    }
}

TEST_F(AtomicFile, ReplacingKeepsTheOwnerWhenAllowed)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "only a privileged process can write a file that another user owns and keep that owner";
    }
    Write(Path("a.hlv"), kOld);
    // A file newly created by this process would belong to root, so finding 65534 afterwards shows
    // that owner and group were carried over.
    ASSERT_EQ(chown(Path("a.hlv").c_str(), 65534, 65534), 0);
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(Path("a.hlv"), kNew, error)) << error;
    struct stat status {};
    ASSERT_EQ(stat(Path("a.hlv").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, uid_t(65534));
    EXPECT_EQ(status.st_gid, gid_t(65534));
}

// One arrangement of links, with the name the caller uses and the file that must change as a
// result.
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

// Each case runs as a test of its own, so its links are made in a fresh folder.
class AtomicFileLinks : public AtomicFile, public testing::WithParamInterface<LinkCase> {};

TEST_P(AtomicFileLinks, ReplaceTheFileTheLinkPointsTo)
{
    const LinkCase& c = GetParam();
    // Made for every case, even those that do not use it, because the check for temporary files at
    // the end lists it.
    ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);
    if (c.existed) {
        Write(Path(c.replaced), kOld);
        // 0604 is not what a new file would get here, so it can only be there afterwards if it was
        // kept.
        ASSERT_EQ(chmod(Path(c.replaced).c_str(), 0604), 0);
    }
    for (const auto& [link, target] : c.links) {
        std::string to = target;
        // "@/real.hlv" becomes the test folder's path followed by "/real.hlv". Other targets stay
        // relative, and the system resolves them from the folder that holds the link, not from the
        // current folder.
        if (to.rfind("@", 0) == 0) {
            to = m_dir + to.substr(1);
        }
        // symlink does not check its target, so a link to a file that is not there yet can be made
        // too.
        ASSERT_EQ(symlink(to.c_str(), Path(link).c_str()), 0) << link;
    }
    std::string resolved;
    std::string error;
    ASSERT_TRUE(ResolveWriteTarget(Path(c.written), resolved, error)) << error;
    // Both sides are made canonical because the same file can be spelled in two ways, as
    // linked/real.hlv and sub/real.hlv. The weak form also accepts a last part that does not exist
    // yet.
    EXPECT_EQ(fs::weakly_canonical(resolved), fs::weakly_canonical(Path(c.replaced)));

    ASSERT_TRUE(WriteFileAtomically(Path(c.written), kNew, error)) << error;
    EXPECT_EQ(Read(Path(c.replaced)), kNew);
    EXPECT_FALSE(IsLink(Path(c.replaced)));
    for (const auto& link : c.links) {
        // Renaming a new file over the written name would turn the link into a regular file and
        // leave its target old; this catches that.
        EXPECT_TRUE(IsLink(Path(link.first))) << link.first;
    }
    if (c.existed) {
        EXPECT_EQ(ModeOf(Path(c.replaced)), mode_t(0604));
    }
    // No temporary file stays beside the link or beside the file.
    std::vector<std::string> top = Entries();
    std::vector<std::string> sub = Entries(Path("sub"));
    // The names left behind differ from case to case, so only those containing ".tmp" are counted
    // instead of comparing whole lists.
    const auto isTemp = [](const std::string& name) { return name.find(".tmp") != std::string::npos; };
    EXPECT_EQ(std::count_if(top.begin(), top.end(), isTemp), 0);
    EXPECT_EQ(std::count_if(sub.begin(), sub.end(), isTemp), 0);
}

// In RelativeToTheLinksFolder, "../real.hlv" counts from sub and so names real.hlv in the test's
// folder. Chain goes from first.hlv over second.hlv to sub/real.hlv. In ThroughALinkedFolder the
// last part of the written path is no link, only its folder is. The case names become test names,
// so they must be unique and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Kinds, AtomicFileLinks,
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

TEST_F(AtomicFile, ALoopOfLinksIsRefused)
{
    // Each link points to the other, so following them never reaches a file; the write has to give
    // up and add nothing to the folder.
    ASSERT_EQ(symlink("b.hlv", Path("a.hlv").c_str()), 0);
    ASSERT_EQ(symlink("a.hlv", Path("b.hlv").c_str()), 0);
    std::string error;
    EXPECT_FALSE(WriteFileAtomically(Path("a.hlv"), kNew, error));
    EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
    EXPECT_EQ(Entries(), (std::vector<std::string>{"a.hlv", "b.hlv"}));
}

// A path that cannot be written and a part of the message it must give.
struct FailureCase {
    const char* name;
    const char* path;       // below the test's folder
    const char* errorPart;  // in the reason given
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class AtomicFileFailures : public AtomicFile, public testing::WithParamInterface<FailureCase> {};

// Paths that nobody can write, root included; the folder is left as it was.
TEST_P(AtomicFileFailures, LeaveEverythingAsItWas)
{
    const FailureCase& c = GetParam();
    Write(Path("plain"), kOld);
    // All the obstacles are made for every case, so each also checks that the ones it does not
    // name stay untouched. Nothing reads the pipe: a plain blocking open for writing would hang
    // here, so it has to be refused by its type.
    ASSERT_EQ(mkdir(Path("folder.hlv").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(Path("pipe.hlv").c_str(), 0644), 0);
    const std::vector<std::string> before = Entries();

    std::string error;
    EXPECT_FALSE(WriteFileAtomically(Path(c.path), kNew, error));
    EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
    EXPECT_EQ(Entries(), before);
    EXPECT_EQ(Read(Path("plain")), kOld);
    EXPECT_TRUE(Entries(Path("folder.hlv")).empty());
}

// "plain/sub.hlv" uses a regular file as a folder, while "folder.hlv" is a folder where the file
// should go. The adjacent literals of NameTooLong join into one name. The system's reasons are
// matched in English, the language of the C locale a program starts in.
INSTANTIATE_TEST_SUITE_P(
    Paths, AtomicFileFailures,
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

TEST_F(AtomicFile, AReadOnlyFolderKeepsTheOldFile)
{
    if (geteuid() == 0) {
        GTEST_SKIP() << "running as root, which may write into any folder whatever its permission bits";
    }
    Write(Path("a.hlv"), kOld);
    // Without write permission on the folder no temporary file can be made in it or renamed. a.hlv
    // itself stays writable, so the test also shows that the write does not fall back to changing
    // it in place.
    ASSERT_EQ(chmod(m_dir.c_str(), 0555), 0);
    std::string error;
    EXPECT_FALSE(WriteFileAtomically(Path("a.hlv"), kNew, error));
    EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
    ASSERT_EQ(chmod(m_dir.c_str(), 0755), 0);
    EXPECT_EQ(Read(Path("a.hlv")), kOld);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"a.hlv"}));
}

TEST_F(AtomicFile, AWriteProtectedFileIsNotReplaced)
{
    if (geteuid() == 0) {
        GTEST_SKIP() << "running as root, which may write any file whatever its permission bits";
    }
    Write(Path("a.hlv"), kOld);
    // A rename needs write permission on the folder only, so it would replace even a 0444 file.
    // The refusal has to come from looking at the file's own permission.
    ASSERT_EQ(chmod(Path("a.hlv").c_str(), 0444), 0);
    std::string error;
    EXPECT_FALSE(WriteFileAtomically(Path("a.hlv"), kNew, error));
    EXPECT_NE(error.find("write-protected"), std::string::npos) << error;
    EXPECT_EQ(Read(Path("a.hlv")), kOld);
    EXPECT_EQ(ModeOf(Path("a.hlv")), mode_t(0444));
}

// Runs a write in a child process whose file-size limit stops it part-way.
// Returns the child's wait status.
int WriteUnderFileSizeLimit(const std::string& path, const std::string& bytes, rlim_t limit, bool ignoreSignal)
{
    // Limits and signal handling belong to a process, so changing them in a child leaves the test
    // program and its later tests alone.
    const pid_t pid = fork();
    if (pid == 0) {
        if (ignoreSignal) {
            // The write then fails with EFBIG instead of killing the process.
            signal(SIGXFSZ, SIG_IGN);
        }
        // A killed child leaves no core file behind.
        rlimit core{};
        // The value-initialised struct sets both the soft and the hard limit to 0.
        setrlimit(RLIMIT_CORE, &core);
        rlimit fileSize{};
        // Read first so that the hard limit is passed back unchanged; only the soft one is
        // lowered.
        getrlimit(RLIMIT_FSIZE, &fileSize);
        fileSize.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &fileSize);
        std::string error;
        // With a limit of 1000 and 4096 bytes to write, the first 1000 fit; going on from there
        // raises SIGXFSZ or, with the signal ignored, fails with EFBIG.
        const bool written = WriteFileAtomically(path, bytes, error);
        // 0: failed as expected, with the reason the kernel gave.
        _exit(!written && error.find("File too large") != std::string::npos ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Returned undecoded, so the caller can tell an exit from a death by signal.
    return status;
}

TEST_F(AtomicFile, RunningOutOfSpaceKeepsTheOldFileAndLeavesNoTemporary)
{
    Write(Path("a.hlv"), kOld);
    const std::string big(4096, 'x');
    // The limit plays the part of a full disk: the write stops part-way and the process lives on
    // to clean up. The 4096 bytes are well above the limit of 1000.
    const int status = WriteUnderFileSizeLimit(Path("a.hlv"), big, 1000, true);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    // 0 means that the write reported failure with the expected reason; a write that claimed
    // success would give 1.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Read(Path("a.hlv")), kOld);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"a.hlv"}));
}

TEST_F(AtomicFile, AProcessKilledMidWriteLeavesTheOldFile)
{
    Write(Path("a.hlv"), kOld);
    const std::string big(4096, 'x');
    const int status = WriteUnderFileSizeLimit(Path("a.hlv"), big, 1000, false);
    // SIGXFSZ kills by default, so no cleanup code runs in the child after it.
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    // The temporary file the process could not remove stays beside it; the
    // file itself is untouched.
    EXPECT_EQ(Read(Path("a.hlv")), kOld);
    const std::vector<std::string> entries = Entries();
    // The old file and one leftover. Only the number is checked and that a.hlv is among them, not
    // what the leftover is called.
    EXPECT_EQ(entries.size(), 2u);
    EXPECT_NE(std::find(entries.begin(), entries.end(), "a.hlv"), entries.end());
}

TEST_F(AtomicFile, ManyWritesLeaveOnlyTheFile)
{
    for (int i = 0; i < 20; ++i) {
        std::string error;
        // The number makes each round's contents different, so an earlier round's bytes cannot
        // pass for the last, which is "19". Twenty rounds would also show temporary files piling
        // up.
        ASSERT_TRUE(WriteFileAtomically(Path("a.hlv"), kNew + std::to_string(i), error)) << error;
    }
    EXPECT_EQ(Read(Path("a.hlv")), kNew + "19");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"a.hlv"}));
}

TEST_F(AtomicFile, ARelativePathIsTheCurrentFolders)
{
    const fs::path before = fs::current_path();
    fs::current_path(m_dir);
    std::string error;
    const bool written = WriteFileAtomically("plain.hlv", kNew, error);
    // The current folder belongs to the whole process. It is restored before the assertion, which
    // may return early and would leave later tests in a folder that TearDown removes.
    fs::current_path(before);
    ASSERT_TRUE(written) << error;
    EXPECT_EQ(Read(Path("plain.hlv")), kNew);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"plain.hlv"}));
}

}  // namespace
