#include "geometry_store.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <wx/log.h>

#include "app/config_file.h"
#include "core/file_test_support.h"
#include "file_commands.h"
#include "harness.h"

using namespace driver;

namespace {

// Every message the toolkit logs while it lives, taken in place of the log
// target that would show it in a box or on standard error.
class LogRecorder : public wxLog {
public:
    LogRecorder() : m_previous(wxLog::SetActiveTarget(this)) {}
    ~LogRecorder() override { wxLog::SetActiveTarget(m_previous); }
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;

    const std::vector<std::string>& Messages() const { return m_messages; }

protected:
    void DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo& /*info*/) override
    {
        // Trace messages appear only when asked for; anything else would be
        // shown to the user or written to standard error.
        if (level != wxLOG_Trace) {
            m_messages.push_back(message.utf8_string());
        }
    }

private:
    wxLog* m_previous;
    std::vector<std::string> m_messages;
};

// A HOME for the store, set up as the case says, while it lives; the
// process's own HOME comes back after it.
class HomeForTheStore {
public:
    explicit HomeForTheStore(const GeometryCase& c) : m_kind(c.home), m_before(std::getenv("HOME"))
    {
        if (m_kind == StoreHome::FullFileSystem) {
            std::string templ = file_test::PreparedFolder("HALVET_SMALL_FS_DIR") + "/home-XXXXXX";
            m_dir = mkdtemp(templ.data()) != nullptr ? templ : "";
        } else {
            m_dir = MakeTempDir("home");
        }
        EXPECT_FALSE(m_dir.empty());
        setenv("HOME", m_dir.c_str(), 1);
        if (m_kind == StoreHome::LinkedStore || m_kind == StoreHome::LinkToNothing) {
            EXPECT_EQ(mkdir((m_dir + "/dotfiles").c_str(), 0755), 0);
            EXPECT_EQ(symlink("dotfiles/store", ConfigPath().c_str()), 0);
        }
        if (c.store != nullptr) {
            std::string store = c.store;
            if (m_kind == StoreHome::OversizedStore) {
                while (store.size() <= kMaxConfigFileBytes) {
                    store += "# a comment that takes room\n";
                }
            }
            WriteFile(ConfigPath(), store);
        }
        switch (m_kind) {
            case StoreHome::Ordinary:
                break;
            case StoreHome::ReadOnly:
                EXPECT_EQ(chmod(m_dir.c_str(), 0555), 0);
                break;
            case StoreHome::UnreadableStore:
                EXPECT_EQ(chmod(ConfigPath().c_str(), 0), 0);
                break;
            case StoreHome::StoreIsAFolder:
                EXPECT_EQ(mkdir(ConfigPath().c_str(), 0755), 0);
                break;
            case StoreHome::FileSizeLimit:
                // Less than the four keys take.
                m_limit.emplace(16);
                break;
            case StoreHome::FullFileSystem:
                file_commands::FillUp(m_dir + "/filler");
                break;
            case StoreHome::StoreIsAPipe:
                EXPECT_EQ(mkfifo(ConfigPath().c_str(), 0644), 0);
                break;
            case StoreHome::ImmutableStore:
                m_immutable.emplace(ConfigPath());
                m_immutableSet = m_immutable->Set();
                break;
            case StoreHome::LinkedStore:
                EXPECT_EQ(chmod(ConfigPath().c_str(), 0666), 0);
                break;
            case StoreHome::LinkToNothing:
            case StoreHome::OversizedStore:
                break;
        }
        m_storeBefore = Store();
        m_entriesBefore = Entries();
    }

    ~HomeForTheStore()
    {
        m_limit.reset();
        m_immutable.reset();
        chmod(m_dir.c_str(), 0755);
        chmod(ConfigPath().c_str(), 0644);
        if (m_kind == StoreHome::FullFileSystem) {
            std::error_code ignored;
            std::filesystem::remove_all(m_dir, ignored);
        }
        setenv("HOME", m_before.c_str(), 1);
    }

    HomeForTheStore(const HomeForTheStore&) = delete;
    HomeForTheStore& operator=(const HomeForTheStore&) = delete;

    // The store as the file system has it now.
    std::string Store() const
    {
        struct stat status {};
        if (stat(ConfigPath().c_str(), &status) != 0) {
            return "(none)";
        }
        if (S_ISFIFO(status.st_mode)) {
            return "(a named pipe)";
        }
        return S_ISDIR(status.st_mode) ? "(a folder)" : ReadFile(ConfigPath());
    }
    const std::string& StoreBefore() const { return m_storeBefore; }

    // Every name in HOME and in its dotfiles folder, where a temporary file
    // left beside the store would show.
    std::vector<std::string> Entries() const
    {
        std::vector<std::string> names;
        for (const std::string& folder : {m_dir, m_dir + "/dotfiles"}) {
            std::error_code missing;
            for (const auto& entry : std::filesystem::directory_iterator(folder, missing)) {
                names.push_back(entry.path().lexically_relative(m_dir).string());
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    const std::vector<std::string>& EntriesBefore() const { return m_entriesBefore; }

    // The case could be set up as it says (an immutable file needs root
    // and a file system that has the flag).
    bool Prepared() const { return m_kind != StoreHome::ImmutableStore || m_immutableSet; }
    // ~/.halvet is a link to the dotfiles folder's store, as it was made.
    bool Linked() const { return m_kind == StoreHome::LinkedStore || m_kind == StoreHome::LinkToNothing; }

    // Whether a new store can be written here by this process.
    bool TakesTheStore() const
    {
        switch (m_kind) {
            case StoreHome::Ordinary:
                return true;
            case StoreHome::UnreadableStore:
                // The toolkit does not write over a store it could not read.
                return access(ConfigPath().c_str(), R_OK) == 0;
            case StoreHome::ReadOnly:
                return access(m_dir.c_str(), W_OK) == 0;
            case StoreHome::LinkedStore:
            case StoreHome::LinkToNothing:
                return true;
            default:
                return false;
        }
    }

private:
    StoreHome m_kind;
    std::string m_before;
    std::string m_dir;
    std::string m_storeBefore;
    std::vector<std::string> m_entriesBefore;
    std::optional<file_commands::FileSizeLimit> m_limit;
    std::optional<file_test::Immutable> m_immutable;
    bool m_immutableSet = false;
};

std::string Lines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) {
        text += "\n  " + line;
    }
    return text;
}

}  // namespace

wxRect MoveThenClose(MainFrame* frame)
{
    frame->SetSize(70, 80, 510, 420);
    Pump();
    const wxRect rect(frame->GetPosition(), frame->GetSize());
    frame->Close();
    EXPECT_TRUE(PumpUntil([frame] { return !IsAlive(frame); }));
    return rect;
}

void ExpectStoreHolds(const std::string& store, const wxRect& rect)
{
    EXPECT_NE(store.find("[HalvetControls/7316]"), std::string::npos) << store;
    EXPECT_NE(store.find("Width=" + std::to_string(rect.width)), std::string::npos) << store;
    EXPECT_NE(store.find("Height=" + std::to_string(rect.height)), std::string::npos) << store;
    EXPECT_NE(store.find("PosX=" + std::to_string(rect.x)), std::string::npos) << store;
    EXPECT_NE(store.find("PosY=" + std::to_string(rect.y)), std::string::npos) << store;
}

TEST_P(GeometryStore, IsAppliedWhenCompleteAndWrittenOnCloseWithoutAWord)
{
    const GeometryCase& c = GetParam();
    if (c.home == StoreHome::FullFileSystem) {
        SKIP_WITHOUT("HALVET_SMALL_FS_DIR", file_test::PreparedFolder("HALVET_SMALL_FS_DIR"));
    }
    if (c.ordinaryUser && geteuid() == 0) {
        GTEST_SKIP() << "running as root, which may read and write any file" << file_test::kRunAsMember;
    }
    const HomeForTheStore home(c);
    if (!home.Prepared()) {
        GTEST_SKIP() << "cannot make the store immutable here (needs root and a file system that has the flag)";
    }
    const LogRecorder log;

    MainFrame* frame = OpenMainFrame();
    if (c.applied) {
        EXPECT_EQ(frame->GetSize(), wxSize(500, 600));
        EXPECT_EQ(frame->GetPosition(), wxPoint(40, 50));
    } else {
        EXPECT_EQ(frame->GetSize(), wxSize(400, 450));
    }
    const wxRect closed = MoveThenClose(frame);
    // The end of the program: the toolkit deletes its store, writing out
    // whatever it still holds.
    ForgetConfig();
    Pump();

    const std::string stored = home.Store();
    if (home.TakesTheStore()) {
        ExpectStoreHolds(stored, closed);
    } else {
        EXPECT_EQ(stored, home.StoreBefore());
    }
    // Nothing beside the store: no temporary file left where it could not
    // be replaced, the store itself where there was none.
    std::vector<std::string> expected = home.EntriesBefore();
    const std::string storeName = ConfigPath().substr(ConfigPath().rfind('/') + 1);
    const std::string made = home.Linked() ? "dotfiles/store" : storeName;
    if (home.TakesTheStore() && std::find(expected.begin(), expected.end(), made) == expected.end()) {
        expected.push_back(made);
        std::sort(expected.begin(), expected.end());
    }
    EXPECT_EQ(home.Entries(), expected);
    if (home.Linked()) {
        struct stat link {};
        EXPECT_EQ(lstat(ConfigPath().c_str(), &link), 0);
        EXPECT_TRUE(S_ISLNK(link.st_mode)) << "the store is a link no more";
    }
    if (c.home == StoreHome::LinkedStore) {
        EXPECT_EQ(file_test::ModeOf(ConfigPath()), 0666u);
    }
    EXPECT_TRUE(log.Messages().empty()) << "the toolkit said:" << Lines(log.Messages());
    EXPECT_TRUE(wxLog::IsEnabled());
}
