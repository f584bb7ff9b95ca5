// Saves killed or failed at chosen system calls, and saves that run out of
// memory: whatever happens, the old or the new content is on disk whole (in
// the file, or in the backup that the next Open reports), nothing is put
// over a file that appeared meanwhile, and a failure is told as it is.
// The real save code runs in save_once under strace (Debian: strace), which
// kills it (-e inject=NAME:signal=KILL:when=N) or fails a call
// (:error=...) at the N-th call of one name; and in this program, whose
// operator new fails once where a test says (allocation_failure.cpp).
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "allocation_failure.h"
#include "file_test_support.h"
#include "project/file_save.h"
#include "project/project_file.h"
#include "strace_save.h"

namespace fs = std::filesystem;
using namespace file_test;
using namespace strace_save;

namespace {

const std::string kSaveOnce = HALVET_SAVE_ONCE;
const std::string kStrace = HALVET_STRACE;
const std::string kImageTool = HALVET_IMAGE_TOOL;

// The old content has three steps, the new one: shorter, so that an
// in-place write stopped before the file is cut leaves the new bytes
// followed by the old tail, which is neither.
const std::string kOld =
    "<Halvet_RGB version=\"100\">\r\n\t<Normal>\r\n"
    "\t\t<Color ms=\"1500\" rgb=\"#CD1313\" fade=\"1\"/>\r\n"
    "\t\t<Color ms=\"250\" rgb=\"#18ABFF\" fade=\"0\"/>\r\n"
    "\t\t<Color ms=\"4000\" rgb=\"#00FF00\" fade=\"1\"/>\r\n"
    "\t</Normal>\r\n\t<Input/>\r\n</Halvet_RGB>\r\n\r\n";
const std::string kNew =
    "<Halvet_RGB version=\"100\">\r\n\t<Normal>\r\n"
    "\t\t<Color ms=\"750\" rgb=\"#0000FF\" fade=\"0\"/>\r\n"
    "\t</Normal>\r\n\t<Input/>\r\n</Halvet_RGB>\r\n\r\n";

// Calls that only move memory about: a kill there leaves the files as a
// kill at the next call does, and their number may vary from run to run.
const std::vector<std::string> kMemoryCalls = {"mmap", "munmap", "brk", "madvise", "mprotect", "mremap"};

bool IsMemoryCall(const Call& call)
{
    return std::find(kMemoryCalls.begin(), kMemoryCalls.end(), call.name) != kMemoryCalls.end();
}

// Where a save meets its faults.
enum class Scene {
    Renamed,             // a file of its own: replaced by rename
    InPlace,             // a file with a second name: written in place, the backup beside it
    InPlaceStateFolder,  // the same in a folder that takes no new file: the backup under $XDG_STATE_HOME
    NewFile,             // no file yet
    // No file yet, on a file system that can neither rename without
    // replacing nor link (renameat2 gives EINVAL, linkat EPERM, as FAT
    // through FUSE does): the new name is created exclusively.
    NewFileWithoutNaming,
};

bool IsNewFile(Scene scene)
{
    return scene == Scene::NewFile || scene == Scene::NewFileWithoutNaming;
}

// What strace makes of the file system for the scene, but for the call
// named `except` (which the caller injects itself).
std::vector<std::string> SceneOptions(Scene scene, const std::string& except = "")
{
    std::vector<std::string> options;
    if (scene == Scene::NewFileWithoutNaming) {
        for (const char* injection : {"renameat2:error=EINVAL", "linkat:error=EPERM"}) {
            if (std::string(injection).rfind(except + ":", 0) != 0) {
                options.insert(options.end(), {"-e", std::string("inject=") + injection});
            }
        }
    }
    return options;
}

const char* SceneName(Scene scene)
{
    switch (scene) {
        case Scene::Renamed:
            return "Renamed";
        case Scene::InPlace:
            return "InPlace";
        case Scene::InPlaceStateFolder:
            return "InPlaceStateFolder";
        case Scene::NewFile:
            return "NewFile";
        case Scene::NewFileWithoutNaming:
            return "NewFileWithoutNaming";
    }
    return "?";
}

void PrintTo(Scene scene, std::ostream* os)
{
    *os << SceneName(scene);
}

// How often each outcome was met over a sweep.
struct Tally {
    int oldContent = 0;
    int newContent = 0;
    int noFile = 0;
    int mixed = 0;       // neither, with the backup holding the old content
    int withBackup = 0;  // a backup was left and reported
};

class SaveFaults : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.Made());
        // Real paths throughout: Open reports backups by the path the kernel
        // gives for the file.
        const std::string root = fs::canonical(m_root.Path()).string();
        m_dir = root + "/files";
        m_state = root + "/state";
        m_path = m_dir + "/a.hlv";
        m_link = m_dir + "/b.hlv";
        m_oldFile = root + "/old-content";
        m_newFile = root + "/new-content";
        m_trace = root + "/trace";
        ASSERT_EQ(mkdir(m_dir.c_str(), 0755), 0);
        WriteFile(m_oldFile, kOld);
        WriteFile(m_newFile, kNew);
        // The backups that cannot go beside the file come here.
        m_stateBefore = Environment("XDG_STATE_HOME");
        setenv("XDG_STATE_HOME", m_state.c_str(), 1);
        // LeakSanitizer stops the program's threads with ptrace, which a
        // traced program cannot; the leak check has its own runs.
        m_asanBefore = Environment("ASAN_OPTIONS");
        setenv("ASAN_OPTIONS", (m_asanBefore.second + ":detect_leaks=0").c_str(), 1);
    }

    void TearDown() override
    {
        Unlock();
        Restore("XDG_STATE_HOME", m_stateBefore);
        Restore("ASAN_OPTIONS", m_asanBefore);
    }

    static std::pair<bool, std::string> Environment(const char* name)
    {
        const char* value = std::getenv(name);
        return {value != nullptr, value != nullptr ? value : ""};
    }
    static void Restore(const char* name, const std::pair<bool, std::string>& value)
    {
        if (value.first) {
            setenv(name, value.second.c_str(), 1);
        } else {
            unsetenv(name);
        }
    }

    // The folder as the scene wants it, afresh: nothing but the file (and
    // its second name) with the old content, and no backup anywhere.
    void Prepare(Scene scene, const std::string& old = kOld)
    {
        m_scene = scene;
        Unlock();
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
        fs::remove_all(m_state, ignored);
        ASSERT_EQ(mkdir(m_dir.c_str(), 0755), 0);
        if (!IsNewFile(scene)) {
            WriteFile(m_path, old);
        }
        if (scene == Scene::InPlace || scene == Scene::InPlaceStateFolder) {
            ASSERT_EQ(link(m_path.c_str(), m_link.c_str()), 0);
        }
        if (scene == Scene::InPlaceStateFolder) {
            // Root may add files to any folder but an immutable one.
            m_locked = geteuid() == 0 ? SetImmutable(m_dir, true) : chmod(m_dir.c_str(), 0555) == 0;
            ASSERT_TRUE(m_locked) << "cannot make " << m_dir << " refuse new files";
        }
    }

    void Unlock()
    {
        if (m_locked) {
            if (geteuid() == 0) {
                SetImmutable(m_dir, false);
            } else {
                chmod(m_dir.c_str(), 0755);
            }
            m_locked = false;
        }
    }

    // Every file under a backup name, beside the file and under the state
    // folder, sorted.
    std::vector<std::string> BackupFiles() const
    {
        std::vector<std::string> found;
        for (const std::string& name : Entries(m_dir)) {
            if (name.find(".backup") != std::string::npos && name.find(".tmp") == std::string::npos) {
                found.push_back(m_dir + "/" + name);
            }
        }
        if (Exists(m_state + "/halvet")) {
            for (const std::string& name : Entries(m_state + "/halvet")) {
                if (name.find(".tmp") == std::string::npos) {
                    found.push_back(m_state + "/halvet/" + name);
                }
            }
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    // The temporary files of saves of the file beside it, by their real
    // paths, sorted: what the next Open must report.
    std::vector<std::string> TemporaryFiles() const
    {
        std::vector<std::string> found;
        for (const std::string& name : Entries(m_dir)) {
            if (name.rfind(".a.hlv.", 0) == 0 && name.size() == std::string(".a.hlv.12345678.tmp").size() &&
                name.compare(name.size() - 4, 4, ".tmp") == 0) {
                found.push_back(m_dir + "/" + name);
            }
        }
        return found;
    }

    // Every temporary file beside the file and under the state folder, its
    // backups' included.
    std::vector<std::string> AnyTemporaryFiles() const
    {
        std::vector<std::string> found = Leftovers();
        found.erase(std::remove_if(found.begin(), found.end(),
                                   [](const std::string& name) { return name.find(".tmp") == std::string::npos; }),
                    found.end());
        return found;
    }

    // Every name in the folder and the state folder that is neither the file
    // nor its second name.
    std::vector<std::string> Leftovers() const
    {
        std::vector<std::string> found;
        for (const std::string& name : Entries(m_dir)) {
            if (name != "a.hlv" && name != "b.hlv") {
                found.push_back(name);
            }
        }
        if (Exists(m_state + "/halvet")) {
            for (const std::string& name : Entries(m_state + "/halvet")) {
                found.push_back("state/" + name);
            }
        }
        return found;
    }

    // save_once under strace with these options, the trace in m_trace.
    Outcome SaveUnderStrace(const std::vector<std::string>& options, const std::string& contentFile = "",
                            const std::string& sizeLimit = "")
    {
        std::vector<std::string> args = {kStrace, "-qq", "-y", "-o", m_trace};
        const std::vector<std::string> scene = SceneOptions(m_scene);
        args.insert(args.end(), scene.begin(), scene.end());
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {kSaveOnce, m_path, contentFile.empty() ? m_newFile : contentFile});
        if (!sizeLimit.empty()) {
            args.push_back(sizeLimit);
        }
        return RunProgram(args);
    }

    // The calls of a save that goes through, traced.
    std::vector<Call> TraceOfASave(const std::string& contentFile = "")
    {
        const Outcome outcome = SaveUnderStrace({}, contentFile);
        EXPECT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 0) << testing::PrintToString(outcome);
        return SaveCalls(m_trace);
    }

    // After a kill: the old or the new content whole, in the file or in the
    // backup that the next Open reports; a backup always whole.
    void ExpectOldOrNewWhole(const std::string& when, Tally& tally)
    {
        const std::vector<std::string> backups = BackupFiles();
        for (const std::string& backup : backups) {
            EXPECT_EQ(ReadFile(backup), kOld) << when << ": " << backup << " is not a whole backup";
        }
        if (!backups.empty()) {
            ++tally.withBackup;
        }
        if (m_scene == Scene::Renamed || IsNewFile(m_scene)) {
            EXPECT_TRUE(backups.empty()) << when;
        }
        if (!Exists(m_path)) {
            EXPECT_TRUE(IsNewFile(m_scene)) << when << ": the file is gone";
            ++tally.noFile;
            return;
        }
        OpenedProject opened = OpenProjectFile(m_path);
        std::sort(opened.backups.begin(), opened.backups.end());
        EXPECT_EQ(opened.backups, backups) << when << ": the next Open does not report what is there";
        const std::vector<std::string> temporaries = TemporaryFiles();
        EXPECT_EQ(opened.temporaries, temporaries) << when << ": the next Open does not report what is there";
        if (m_scene == Scene::InPlace || m_scene == Scene::InPlaceStateFolder) {
            EXPECT_EQ(StatOf(m_path).st_ino, StatOf(m_link).st_ino) << when << ": the hard link was split";
        }
        const std::string content = ReadFile(m_path);
        if (content == kNew) {
            ++tally.newContent;
        } else if (content == kOld) {
            EXPECT_FALSE(IsNewFile(m_scene)) << when;
            ++tally.oldContent;
        } else if (m_scene == Scene::NewFileWithoutNaming) {
            // A partial new file: the temporary file beside it, which Open
            // reports, holds the whole.
            ++tally.mixed;
            EXPECT_TRUE(std::any_of(temporaries.begin(), temporaries.end(),
                                    [](const std::string& path) { return ReadFile(path) == kNew; }))
                << when << ": a partial new file, and no temporary file holds the whole:\n"
                << content;
        } else {
            ++tally.mixed;
            EXPECT_FALSE(backups.empty()) << when
                                          << ": the file holds neither the old nor the new content, and no "
                                             "backup holds the old one:\n"
                                          << content;
        }
    }

    TempFolder m_root;
    std::string m_dir;
    std::string m_state;
    std::string m_path;
    std::string m_link;
    std::string m_oldFile;
    std::string m_newFile;
    std::string m_trace;
    Scene m_scene = Scene::Renamed;
    bool m_locked = false;
    std::pair<bool, std::string> m_stateBefore;
    std::pair<bool, std::string> m_asanBefore;
};

// ---------------------------------------------------------------------------
// Killed at every system call

class SaveKilled : public SaveFaults, public testing::WithParamInterface<Scene> {};

TEST_P(SaveKilled, AtEverySystemCallLeavesTheOldOrTheNewContentWhole)
{
    const Scene scene = GetParam();
    ASSERT_NO_FATAL_FAILURE(Prepare(scene));
    const std::vector<Call> calls = TraceOfASave();
    ASSERT_GT(calls.size(), 10u) << "the trace of the save in " << m_trace << " looks wrong";

    Tally tally;
    int kills = 0;
    for (const Call& call : calls) {
        if (IsMemoryCall(call)) {
            continue;
        }
        ASSERT_NO_FATAL_FAILURE(Prepare(scene));
        std::vector<std::string> args = {kStrace, "-qq", "-o", "/dev/null"};
        const std::vector<std::string> options = SceneOptions(scene, call.name);
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(),
                    {"-e", "inject=" + call.name + ":signal=KILL:" + When(call), kSaveOnce, m_path, m_newFile});
        const Outcome outcome = RunProgram(args);
        const std::string when = "killed at " + call.line;
        ASSERT_TRUE(outcome.Killed()) << when << ": " << testing::PrintToString(outcome);
        ++kills;
        Unlock();
        ExpectOldOrNewWhole(when, tally);
        // The next save that goes through leaves no temporary file, of the
        // file or of a backup.
        const Outcome next = RunProgram({kSaveOnce, m_path, m_newFile});
        EXPECT_EQ(next.Line(0), "saved") << when << ", then saved again: " << next.output;
        EXPECT_TRUE(AnyTemporaryFiles().empty())
            << when << ", then saved again: " << testing::PrintToString(AnyTemporaryFiles());
        if (HasFailure()) {
            return;  // one report is enough
        }
    }
    RecordProperty("kills", kills);
    std::printf("%d kills: old content %d, new %d, no file %d, neither but the backup %d; a backup left %d times\n",
                kills, tally.oldContent, tally.newContent, tally.noFile, tally.mixed, tally.withBackup);

    // Each way met what it is built for.
    switch (scene) {
        case Scene::Renamed:
            EXPECT_GT(tally.oldContent, 0);
            EXPECT_GT(tally.newContent, 0);
            EXPECT_EQ(tally.mixed + tally.withBackup, 0);
            break;
        case Scene::InPlace:
        case Scene::InPlaceStateFolder:
            EXPECT_GT(tally.mixed, 0) << "no kill came between the write and the cut";
            EXPECT_GT(tally.withBackup, tally.mixed);
            break;
        case Scene::NewFile:
            EXPECT_GT(tally.noFile, 0);
            EXPECT_GT(tally.newContent, 0);
            break;
        case Scene::NewFileWithoutNaming:
            EXPECT_GT(tally.noFile, 0);
            EXPECT_GT(tally.newContent, 0);
            EXPECT_GT(tally.mixed, 0) << "no kill came while the new name was written";
            break;
    }

    // Not killed, the same save goes through and leaves nothing else.
    ASSERT_NO_FATAL_FAILURE(Prepare(scene));
    const Outcome outcome = SaveUnderStrace({});
    EXPECT_EQ(outcome.Line(0), "saved") << outcome.output;
    Unlock();
    EXPECT_EQ(ReadFile(m_path), kNew);
    EXPECT_TRUE(Leftovers().empty()) << testing::PrintToString(Leftovers());
}

INSTANTIATE_TEST_SUITE_P(Ways, SaveKilled,
                         testing::Values(Scene::Renamed, Scene::InPlace, Scene::InPlaceStateFolder, Scene::NewFile,
                                         Scene::NewFileWithoutNaming),
                         [](const testing::TestParamInfo<Scene>& p) { return std::string(SceneName(p.param)); });

// ---------------------------------------------------------------------------
// An in-place save whose flush or write-back fails

// A flush that fails leaves the disk in a state nobody knows: what changed is
// written back (here one short stretch, and only that), the backup stays,
// and the save says so.
TEST_F(SaveFaults, AFailedFlushKeepsTheBackupAndSaysTheFileMayBeDamaged)
{
    std::string changed = kOld;
    const std::size_t at = changed.find("1500");
    changed.replace(at, 4, "9999");
    const std::string changedFile = m_root.Path("changed-content");
    WriteFile(changedFile, changed);

    ASSERT_NO_FATAL_FAILURE(Prepare(Scene::InPlace));
    const Call flush = Find(TraceOfASave(changedFile), OnFile("fsync", m_path), "flush of the file");
    ASSERT_NO_FATAL_FAILURE(Prepare(Scene::InPlace));
    const Outcome outcome = SaveUnderStrace({"-e", "inject=fsync:error=EIO:" + When(flush)}, changedFile);

    EXPECT_EQ(outcome.Line(0), "failed") << outcome.output;
    EXPECT_EQ(outcome.Line(1), "in-place");
    EXPECT_EQ(outcome.Line(2), "cannot flush the data to disk: Input/output error");
    const std::string backup = outcome.Line(3);
    ASSERT_FALSE(backup.empty()) << "no backup named: " << outcome.output;
    EXPECT_EQ(backup, m_dir + "/a.hlv.backup.hlv");
    EXPECT_EQ(ReadFile(backup), kOld);
    EXPECT_EQ(OpenProjectFile(m_path).backups, std::vector<std::string>{backup});
    EXPECT_EQ(ReadFile(m_path), kOld);

    // The write-back: the four changed bytes, nothing else.
    std::vector<std::string> writesAfter;
    bool failed = false;
    for (const Call& call : SaveCalls(m_trace)) {
        failed = failed || (call.name == "fsync" && call.line.find("INJECTED") != std::string::npos);
        if (failed && (OnFile("pwrite64", m_path)(call) || OnFile("ftruncate", m_path)(call))) {
            writesAfter.push_back(call.line);
        }
    }
    ASSERT_EQ(writesAfter.size(), 1u) << testing::PrintToString(writesAfter);
    EXPECT_NE(writesAfter[0].find("\"1500\", 4, " + std::to_string(at) + ") = 4"), std::string::npos) << writesAfter[0];
}

// When the old content cannot be written back either, the backup is the
// only copy of it: kept, named, and reported at the next Open.
TEST_F(SaveFaults, AFailedWriteBackKeepsTheBackupAndSaysSo)
{
    ASSERT_NO_FATAL_FAILURE(Prepare(Scene::InPlace));
    const std::vector<Call> calls = TraceOfASave();
    const Call flush = Find(calls, OnFile("fsync", m_path), "flush of the file");
    // The writes before the failed flush go through; every one after fails.
    unsigned writes = 0;
    for (std::size_t i = 0; i < calls.size() && calls[i].line != flush.line; ++i) {
        if (calls[i].name == "pwrite64") {
            writes = calls[i].ordinal;
        }
    }
    ASSERT_GT(writes, 0u);
    ASSERT_NO_FATAL_FAILURE(Prepare(Scene::InPlace));
    const Outcome outcome = SaveUnderStrace({"-e", "inject=fsync:error=EIO:" + When(flush), "-e",
                                             "inject=pwrite64:error=EIO:when=" + std::to_string(writes + 1) + "+"});

    EXPECT_EQ(outcome.Line(0), "failed") << outcome.output;
    EXPECT_EQ(outcome.Line(2),
              "cannot flush the data to disk: Input/output error; the old content could not be written back: "
              "Input/output error");
    const std::string backup = outcome.Line(3);
    ASSERT_FALSE(backup.empty()) << outcome.output;
    EXPECT_EQ(ReadFile(backup), kOld);
    const OpenedProject opened = OpenProjectFile(m_path);
    EXPECT_EQ(opened.backups, std::vector<std::string>{backup});
    EXPECT_EQ(Leftovers(), std::vector<std::string>{"a.hlv.backup.hlv"});
}

// A write that failed before it changed a byte: nothing is written back,
// no flush, and the backup goes; an untouched file stays untouched.
TEST_F(SaveFaults, AWriteThatChangedNothingWritesNothingBack)
{
    ASSERT_NO_FATAL_FAILURE(Prepare(Scene::InPlace));
    const Call write = Find(TraceOfASave(), OnFile("pwrite64", m_path), "write of the file");
    ASSERT_NO_FATAL_FAILURE(Prepare(Scene::InPlace));
    const Outcome outcome = SaveUnderStrace({"-e", "inject=pwrite64:error=ENOSPC:" + When(write)});

    EXPECT_EQ(outcome.Line(0), "failed") << outcome.output;
    EXPECT_EQ(outcome.Line(2), "cannot write the data: No space left on device");
    EXPECT_EQ(outcome.Line(3), "");
    EXPECT_EQ(ReadFile(m_path), kOld);
    EXPECT_TRUE(Leftovers().empty()) << testing::PrintToString(Leftovers());
    bool failed = false;
    for (const Call& call : SaveCalls(m_trace)) {
        if (failed) {
            for (const char* name : {"pwrite64", "write", "ftruncate", "fsync", "fdatasync"}) {
                EXPECT_FALSE(OnFile(name, m_path)(call)) << "after the failed write: " << call.line;
            }
        }
        failed = failed || call.line.find("INJECTED") != std::string::npos;
    }
}

// ---------------------------------------------------------------------------
// Which failures fall back to writing in place

struct RefusalCase {
    const char* name;
    const char* call;    // "temporary": the creation of the replacement; "rename": its rename
    const char* error;   // injected
    const char* reason;  // nullptr: written in place instead, and saved
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class SaveFallback : public SaveFaults, public testing::WithParamInterface<RefusalCase> {};

// Only a folder that refuses (the permission, a sticky folder, a read-only
// file system, another file system, a busy name) sends the save in place;
// a full disk, a quota, too many open files or an I/O error is a failed
// save with its reason, and the file is untouched.
TEST_P(SaveFallback, OnlyARefusalSendsTheSaveInPlace)
{
    const RefusalCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Prepare(Scene::Renamed));
    const std::vector<Call> calls = TraceOfASave();
    const bool temporary = std::string(c.call) == "temporary";
    const Call call = Find(
        calls,
        [temporary](const Call& each) {
            return temporary ? each.name == "openat" && each.line.find(".tmp\"") != std::string::npos &&
                                   each.line.find("O_CREAT") != std::string::npos
                             : each.name.rfind("rename", 0) == 0;
        },
        c.call);
    ASSERT_NO_FATAL_FAILURE(Prepare(Scene::Renamed));
    const ino_t inode = StatOf(m_path).st_ino;
    const Outcome outcome = SaveUnderStrace({"-e", "inject=" + call.name + ":error=" + c.error + ":" + When(call)});

    if (c.reason == nullptr) {
        EXPECT_EQ(outcome.Line(0), "saved") << outcome.output;
        EXPECT_EQ(outcome.Line(1), "in-place");
        EXPECT_EQ(ReadFile(m_path), kNew);
    } else {
        EXPECT_EQ(outcome.Line(0), "failed") << outcome.output;
        EXPECT_EQ(outcome.Line(1), "renamed");
        EXPECT_EQ(outcome.Line(2), c.reason);
        EXPECT_EQ(ReadFile(m_path), kOld);
    }
    EXPECT_EQ(StatOf(m_path).st_ino, inode);
    EXPECT_TRUE(Leftovers().empty()) << testing::PrintToString(Leftovers());
}

INSTANTIATE_TEST_SUITE_P(
    Errors, SaveFallback,
    testing::Values(RefusalCase{"TemporaryEACCES", "temporary", "EACCES", nullptr},
                    RefusalCase{"TemporaryEPERM", "temporary", "EPERM", nullptr},
                    RefusalCase{"TemporaryEROFS", "temporary", "EROFS", nullptr},
                    RefusalCase{"TemporaryENOSPC", "temporary", "ENOSPC",
                                "cannot create a file in the folder: No space left on device"},
                    RefusalCase{"TemporaryEDQUOT", "temporary", "EDQUOT",
                                "cannot create a file in the folder: Disk quota exceeded"},
                    RefusalCase{"TemporaryEMFILE", "temporary", "EMFILE",
                                "cannot create a file in the folder: Too many open files"},
                    RefusalCase{"TemporaryEIO", "temporary", "EIO",
                                "cannot create a file in the folder: Input/output error"},
                    RefusalCase{"RenameEACCES", "rename", "EACCES", nullptr},
                    RefusalCase{"RenameEPERM", "rename", "EPERM", nullptr},
                    RefusalCase{"RenameEBUSY", "rename", "EBUSY", nullptr},
                    RefusalCase{"RenameEXDEV", "rename", "EXDEV", nullptr},
                    RefusalCase{"RenameEIO", "rename", "EIO", "cannot replace the file: Input/output error"},
                    RefusalCase{"RenameENOSPC", "rename", "ENOSPC", "cannot replace the file: No space left on device"},
                    RefusalCase{"RenameEDQUOT", "rename", "EDQUOT", "cannot replace the file: Disk quota exceeded"}),
    [](const testing::TestParamInfo<RefusalCase>& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------
// Nothing is put over a file that appears meanwhile

// A file system that does not know RENAME_NOREPLACE: the new file gets its
// name by link, which never replaces either, and the temporary name goes.
TEST_F(SaveFaults, ANewFileIsLinkedWhereTheFileSystemLacksNoReplace)
{
    ASSERT_NO_FATAL_FAILURE(Prepare(Scene::NewFile));
    const Call rename = Find(
        TraceOfASave(), [](const Call& call) { return call.name == "renameat2"; }, "renameat2");
    EXPECT_NE(rename.line.find("RENAME_NOREPLACE"), std::string::npos) << rename.line;
    ASSERT_NO_FATAL_FAILURE(Prepare(Scene::NewFile));
    const Outcome outcome = SaveUnderStrace({"-e", "inject=renameat2:error=EINVAL:" + When(rename)});
    EXPECT_EQ(outcome.Line(0), "saved") << outcome.output;
    EXPECT_EQ(outcome.Line(1), "new-file");
    EXPECT_EQ(ReadFile(m_path), kNew);
    EXPECT_TRUE(Leftovers().empty()) << testing::PrintToString(Leftovers());
    const std::vector<Call> calls = SaveCalls(m_trace);
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const Call& call) { return call.name == "linkat"; }));
}

struct MeanwhileCase {
    const char* name;
    Scene scene;
    const char* reason;
};

void PrintTo(const MeanwhileCase& c, std::ostream* os)
{
    *os << c.name;
}

class SaveMeanwhile : public SaveFaults, public testing::WithParamInterface<MeanwhileCase> {};

// While the replacement is flushed (held there for two seconds), another
// file takes the name: a new one where there was none, or one renamed over
// the old file. The save fails, and the other file keeps its content.
TEST_P(SaveMeanwhile, AnotherFileTakingTheNameIsNotReplaced)
{
    const MeanwhileCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Prepare(c.scene));
    const Call flush = Find(
        TraceOfASave(),
        [](const Call& call) { return call.name == "fsync" && call.line.find(".tmp>") != std::string::npos; },
        "flush of the replacement");
    ASSERT_NO_FATAL_FAILURE(Prepare(c.scene));
    const std::string other = m_root.Path("other.hlv");
    WriteFile(other, "another file\r\n");

    int output = -1;
    std::vector<std::string> args = {kStrace, "-qq", "-o", "/dev/null"};
    const std::vector<std::string> options = SceneOptions(c.scene);
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"-e", "inject=fsync:delay_enter=2s:" + When(flush), kSaveOnce, m_path, m_newFile});
    const pid_t pid = Start(args, output);
    ASSERT_GE(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const auto hasTemporary = [this] {
        const std::vector<std::string> names = Entries(m_dir);
        return std::any_of(names.begin(), names.end(),
                           [](const std::string& name) { return name.find(".tmp") != std::string::npos; });
    };
    while (!hasTemporary() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(hasTemporary()) << "the save made no replacement";
    EXPECT_EQ(rename(other.c_str(), m_path.c_str()), 0);
    const Outcome outcome = Finish(pid, output);

    EXPECT_EQ(outcome.Line(0), "failed") << outcome.output;
    EXPECT_EQ(outcome.Line(2), c.reason);
    EXPECT_EQ(ReadFile(m_path), "another file\r\n");
    EXPECT_TRUE(Leftovers().empty()) << testing::PrintToString(Leftovers());
}

INSTANTIATE_TEST_SUITE_P(Names, SaveMeanwhile,
                         testing::Values(MeanwhileCase{"ANewFile", Scene::NewFile,
                                                       "a file of that name appeared while it was saved: File exists"},
                                         MeanwhileCase{"ANewFileWithoutNaming", Scene::NewFileWithoutNaming,
                                                       "a file of that name appeared while it was saved: File exists"},
                                         MeanwhileCase{"AReplacedFile", Scene::Renamed,
                                                       "the file was moved or replaced while it was saved"}),
                         [](const testing::TestParamInfo<MeanwhileCase>& p) { return std::string(p.param.name); });

// A file system that can neither rename without replacing nor link: the
// new file is created under its name exclusively and written, and the
// temporary file goes once it is flushed.
TEST_F(SaveFaults, ANewFileIsCreatedExclusivelyWhereTheFileSystemCanNeitherRenameNorLink)
{
    ASSERT_NO_FATAL_FAILURE(Prepare(Scene::NewFileWithoutNaming));
    const Outcome outcome = SaveUnderStrace({});
    EXPECT_EQ(outcome.Line(0), "saved") << outcome.output;
    EXPECT_EQ(outcome.Line(1), "new-file");
    EXPECT_EQ(ReadFile(m_path), kNew);
    EXPECT_TRUE(Leftovers().empty()) << testing::PrintToString(Leftovers());
    std::vector<std::string> order;
    for (const Call& call : SaveCalls(m_trace)) {
        if (call.name == "openat" && call.line.find("O_EXCL") != std::string::npos) {
            order.push_back(call.line.find(".tmp\"") != std::string::npos ? "create temporary" : "create the name");
        } else if (call.name == "unlinkat" && call.line.find(".tmp\"") != std::string::npos) {
            order.push_back("remove temporary");
        } else if ((call.name == "fsync" || call.name == "pwrite64") && call.line.find(" = ") != std::string::npos &&
                   !order.empty() && order.back() == "create the name") {
            order.push_back("write and flush the name");
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"create temporary", "create the name", "write and flush the name",
                                               "remove temporary"}));
}

struct ModeCase {
    const char* name;
    mode_t mode;        // of the old file
    const char* error;  // every fchmod gives it
    const char* way;
};

void PrintTo(const ModeCase& c, std::ostream* os)
{
    *os << c.name;
}

class SaveWithoutModes : public SaveFaults, public testing::WithParamInterface<ModeCase> {};

// A file system that cannot set a mode (fchmod gives ENOSYS on fusefat):
// the replacement passes where it shows the old file's mode already, as
// every file there does; where it does not, the file is written in place.
TEST_P(SaveWithoutModes, TakesTheRenameWayWhereTheModeAlreadyMatches)
{
    const ModeCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Prepare(Scene::Renamed));
    ASSERT_EQ(chmod(m_path.c_str(), c.mode), 0);
    const ino_t inode = StatOf(m_path).st_ino;
    const Outcome outcome = SaveUnderStrace({"-e", std::string("inject=fchmod:error=") + c.error});
    EXPECT_EQ(outcome.Line(0), "saved") << outcome.output;
    EXPECT_EQ(outcome.Line(1), c.way);
    EXPECT_EQ(ReadFile(m_path), kNew);
    EXPECT_EQ(ModeOf(m_path), c.mode);
    EXPECT_EQ(StatOf(m_path).st_ino != inode, std::string(c.way) == "renamed");
    EXPECT_TRUE(Leftovers().empty()) << testing::PrintToString(Leftovers());
}

INSTANTIATE_TEST_SUITE_P(Errors, SaveWithoutModes,
                         testing::Values(ModeCase{"NoCallSameMode", 0600, "ENOSYS", "renamed"},
                                         ModeCase{"NotPermittedSameMode", 0600, "EPERM", "renamed"},
                                         ModeCase{"NotSupportedSameMode", 0600, "EOPNOTSUPP", "renamed"},
                                         ModeCase{"NoCallOtherMode", 0644, "ENOSYS", "in-place"},
                                         // Not the file system's lack: the mode cannot be given.
                                         ModeCase{"IoErrorSameMode", 0600, "EIO", "in-place"}),
                         [](const testing::TestParamInfo<ModeCase>& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------
// A file system that says it did what it did not

struct LieCase {
    const char* name;
    const char* call;  // the first such call on the file is answered without being made
    std::string retval;
    bool growing;        // the old content is the short one, the new the long
    const char* limit;   // a file size limit for save_once, or nullptr
    const char* reason;  // the failed save's
    bool restored;       // the file holds its old content again
};

void PrintTo(const LieCase& c, std::ostream* os)
{
    *os << c.name;
}

class SaveOnALyingFileSystem : public SaveFaults, public testing::WithParamInterface<LieCase> {};

// In place, nothing counts that was not read back: a cut or a write that
// was answered as done but not done makes the save fail with the backup
// kept and named, the old content written back whole where it can be. A
// write-back that is answered as done but not done (fusefat refusing to
// grow the file, then not cutting it back) leaves the file neither old nor
// new, and the backup, named and reported by the next Open, holds the old.
TEST_P(SaveOnALyingFileSystem, KeepsTheBackupAndSaysTheFileMayBeDamaged)
{
    const LieCase& c = GetParam();
    const std::string oldContent = c.growing ? kNew : kOld;
    const std::string newFile = c.growing ? m_oldFile : m_newFile;
    const std::string limit = c.limit == nullptr ? "" : c.limit;
    ASSERT_NO_FATAL_FAILURE(Prepare(Scene::InPlace, oldContent));
    // Where the call falls: in a save that meets the same limit, unlied to.
    SaveUnderStrace({}, newFile, limit);
    const Call call = Find(SaveCalls(m_trace), OnFile(c.call, m_path), c.call);
    ASSERT_NO_FATAL_FAILURE(Prepare(Scene::InPlace, oldContent));
    const Outcome outcome = SaveUnderStrace(
        {"-e", std::string("inject=") + c.call + ":retval=" + c.retval + ":" + When(call)}, newFile, limit);

    EXPECT_EQ(outcome.Line(0), "failed") << outcome.output;
    EXPECT_EQ(outcome.Line(1), "in-place");
    EXPECT_EQ(outcome.Line(2), c.reason);
    const std::string backup = outcome.Line(3);
    EXPECT_EQ(backup, m_dir + "/a.hlv.backup.hlv") << outcome.output;
    EXPECT_EQ(ReadFile(backup), oldContent);
    EXPECT_EQ(OpenProjectFile(m_path).backups, std::vector<std::string>{backup});
    if (c.restored) {
        EXPECT_EQ(ReadFile(m_path), oldContent);
    } else {
        EXPECT_NE(ReadFile(m_path), oldContent);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lies, SaveOnALyingFileSystem,
    testing::Values(LieCase{"ACutNotMade", "ftruncate", "0", false, nullptr,
                            "the file does not read back as it was written", true},
                    LieCase{"AWriteNotMade", "pwrite64", std::to_string(kNew.size()), false, nullptr,
                            "the file does not read back as it was written", true},
                    LieCase{"AWriteBackCutNotMade", "ftruncate", "0", true, "200",
                            "cannot write the data: File too large; the old content, written back, does not read back "
                            "either",
                            false}),
    [](const testing::TestParamInfo<LieCase>& p) { return std::string(p.param.name); });

// A failure that is not a lack of memory (any exception on the way) is a
// failed save that says what it was, with the file untouched.
TEST_F(SaveFaults, AnExceptionGivesItsTextAsTheReason)
{
    for (const Scene scene : {Scene::Renamed, Scene::InPlace, Scene::NewFile}) {
        ASSERT_NO_FATAL_FAILURE(Prepare(scene));
        allocation_failure::FailNth(3, "the test's own failure");
        const FileSaveResult result = SaveFileSafely(m_path, kNew);
        ASSERT_TRUE(allocation_failure::Disarm()) << SceneName(scene);
        EXPECT_FALSE(result.saved) << SceneName(scene);
        EXPECT_EQ(result.reason, "internal error: the test's own failure") << SceneName(scene);
        if (IsNewFile(scene)) {
            EXPECT_FALSE(Exists(m_path));
        } else {
            EXPECT_EQ(ReadFile(m_path), kOld) << SceneName(scene);
        }
        EXPECT_TRUE(Leftovers().empty()) << SceneName(scene) << ": " << testing::PrintToString(Leftovers());
    }
}

// ---------------------------------------------------------------------------
// Open never opens what it refuses

// What the path names is checked through an O_PATH descriptor, which opens
// nothing: a device or a named pipe is never opened for reading.
TEST_F(SaveFaults, OpenNeverOpensADeviceOrAPipe)
{
    const std::string pipe = m_dir + "/pipe.hlv";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    for (const std::string& path : {std::string("/dev/zero"), std::string("/dev/null"), pipe}) {
        const Outcome outcome =
            RunProgram({kStrace, "-qq", "-o", m_trace, "-e", "trace=open,openat,openat2", kImageTool, path});
        EXPECT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) != 0) << path;
        std::ifstream trace(m_trace);
        int opens = 0;
        for (std::string line; std::getline(trace, line);) {
            if (line.find("\"" + path + "\"") != std::string::npos) {
                ++opens;
                EXPECT_NE(line.find("O_PATH"), std::string::npos) << path << " opened: " << line;
            }
        }
        EXPECT_EQ(opens, 1) << path;
    }
}

// ---------------------------------------------------------------------------
// Out of memory at every allocation

class SaveOutOfMemory : public SaveFaults, public testing::WithParamInterface<Scene> {};

// One allocation fails, the first, the second, ... until the save makes
// fewer: each time the save reports "out of memory" (or, should the code
// have a way around it, saves), never throws, and leaves the old content
// whole, no backup and no temporary file.
TEST_P(SaveOutOfMemory, AtEveryAllocationFailsCleanlyOrSaves)
{
    const Scene scene = GetParam();
    int failures = 0;
    for (long nth = 1; nth < 100000; ++nth) {
        ASSERT_NO_FATAL_FAILURE(Prepare(scene));
        allocation_failure::FailNth(nth);
        const FileSaveResult result = SaveFileSafely(m_path, kNew);
        const bool failed = allocation_failure::Disarm();
        Unlock();
        const std::string when = "allocation " + std::to_string(nth) + " failed";
        if (!failed) {
            EXPECT_TRUE(result.saved) << result.reason;
            EXPECT_EQ(ReadFile(m_path), kNew);
            EXPECT_TRUE(Leftovers().empty()) << testing::PrintToString(Leftovers());
            break;
        }
        ++failures;
        if (result.saved) {
            EXPECT_EQ(ReadFile(m_path), kNew) << when;
        } else {
            EXPECT_EQ(result.reason, "out of memory") << when;
            EXPECT_EQ(result.backup, "") << when;
            if (IsNewFile(scene)) {
                EXPECT_FALSE(Exists(m_path)) << when;
            } else {
                EXPECT_EQ(ReadFile(m_path), kOld) << when;
            }
        }
        EXPECT_TRUE(Leftovers().empty()) << when << ": " << testing::PrintToString(Leftovers());
        if (HasFailure()) {
            return;
        }
    }
    std::printf("%d allocations failed in turn\n", failures);
    EXPECT_GE(failures, 2);
}

INSTANTIATE_TEST_SUITE_P(Ways, SaveOutOfMemory,
                         testing::Values(Scene::Renamed, Scene::InPlace, Scene::InPlaceStateFolder, Scene::NewFile),
                         [](const testing::TestParamInfo<Scene>& p) { return std::string(SceneName(p.param)); });

// An in-place write stopped by a file-size limit, and then one allocation
// failing, in turn each one after the failed write: the old content is
// written back before any message is built, so it is there whole each time.
TEST_F(SaveFaults, RunningOutOfMemoryAfterAFailedWriteStillWritesTheOldContentBack)
{
    constexpr rlim_t kLimit = 1000;
    const std::string big(4096, 'x');
    int failures = 0;
    for (long nth = 1; nth < 100000; ++nth) {
        ASSERT_NO_FATAL_FAILURE(Prepare(Scene::InPlace));
        int channel[2];
        ASSERT_EQ(pipe(channel), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(channel[0]);
            rlimit none{};
            setrlimit(RLIMIT_CORE, &none);
            rlimit size{};
            getrlimit(RLIMIT_FSIZE, &size);
            size.rlim_cur = kLimit;
            setrlimit(RLIMIT_FSIZE, &size);
            allocation_failure::FailNth(nth);
            const FileSaveResult result = SaveFileSafely(m_path, big);
            const bool failed = allocation_failure::Disarm();
            const std::string report = std::string(failed ? "1" : "0") + (result.saved ? "1" : "0") + result.reason;
            ssize_t ignored = write(channel[1], report.data(), report.size());
            static_cast<void>(ignored);
            _exit(0);
        }
        close(channel[1]);
        std::string report;
        char buffer[512];
        for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) {
            report.append(buffer, std::size_t(n));
        }
        close(channel[0]);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child died: " << status;
        ASSERT_GE(report.size(), 2u);
        const std::string when = "allocation " + std::to_string(nth) + " failed";
        EXPECT_EQ(report[1], '0') << when;
        const std::string reason = report.substr(2);
        EXPECT_TRUE(reason == "out of memory" || reason == "cannot write the data: File too large")
            << when << ": " << reason;
        EXPECT_EQ(ReadFile(m_path), kOld) << when;
        EXPECT_TRUE(Leftovers().empty()) << when << ": " << testing::PrintToString(Leftovers());
        if (report[0] == '0' || HasFailure()) {
            break;
        }
        ++failures;
    }
    EXPECT_GT(failures, 5);
}

}  // namespace
