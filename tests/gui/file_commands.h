#pragma once
// What the tests of the file commands share (test_files for every user,
// test_permissions for an ordinary user on other users' files): the
// fixtures, the file and message dialogs of the main window checked and
// answered through wx/testing.h, the rows as readable steps, and a file size
// limit that makes writes fail as on a full disk.

#include <cerrno>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <wx/filedlg.h>
#include <wx/msgdlg.h>

#include "core/file_test_support.h"
#include "harness.h"

class wxBoxSizer;
struct ColorStep;

namespace file_commands {

extern const wxString kTitle;
extern const char kEmptyProject[];

// A fixture's bytes; a test failure when it is missing or empty.
std::string Fixture(const std::string& name);
// Copies a fixture into a folder of the test, where it may be changed.
std::string CopyFixture(const std::string& name, const std::string& dir, const std::string& as = "");
using file_test::Exists;
// The names in a folder, sorted.
using file_test::Entries;

enum class Chooser { Open, Save };

struct FileAnswer {
    FileAnswer(Chooser kind, std::string chosen, int button = wxID_OK, std::string offered = "")
        : chooser(kind), path(std::move(chosen)), answer(button), defaultName(std::move(offered))
    {
    }

    Chooser chooser = Chooser::Open;
    // Chosen when the answer is wxID_OK: the bytes the file system holds,
    // given to the chooser itself where they are no UTF-8 (a Latin-1 name,
    // or for Save a Latin-1 folder with a UTF-8 name).
    std::string path;
    int answer = wxID_OK;
    std::string defaultName;           // the name the dialog must offer
    std::function<void()> whileShown;  // runs while the dialog is up
    bool removeBeforeAnswer = false;   // the chosen file goes away meanwhile
};

// Checks a file dialog as the main window shows it, then answers it.
class ExpectFileDialog : public wxExpectModalBase<wxFileDialog> {
public:
    explicit ExpectFileDialog(FileAnswer answer) : m_answer(std::move(answer)) {}

protected:
    int OnInvoked(wxFileDialog* dialog) const override;

private:
    FileAnswer m_answer;
};

ExpectFileDialog OpenDialog(const std::string& path);
ExpectFileDialog SaveDialog(const std::string& path, const std::string& defaultName = "");
ExpectFileDialog CancelDialog(Chooser chooser, const std::string& defaultName = "");

struct MessageAnswer {
    std::string message;             // exact, unless parts are given
    std::vector<std::string> parts;  // each must appear in the message
    std::string caption;
    long style = 0;
    int answer = wxID_OK;
    std::function<void()> whileShown;  // runs while the box is up
};

// Checks a message box as the main window shows it, then answers it.
class ExpectMessage : public wxExpectModalBase<wxMessageDialog> {
public:
    explicit ExpectMessage(MessageAnswer answer) : m_answer(std::move(answer)) {}

protected:
    int OnInvoked(wxMessageDialog* dialog) const override;

private:
    MessageAnswer m_answer;
};

ExpectMessage SaveBeforeOpening(int answer);
ExpectMessage SaveBeforeExiting(int answer);
// "Open file error" with exactly this message.
ExpectMessage OpenError(const std::string& message);
// "Open file error" for a file that is not there or not a project, whose
// reason is given after the path.
ExpectMessage OpenErrorCheckTheFile(const std::string& path, const std::string& reason);
// "Open file warning" with exactly this message.
ExpectMessage OpenWarning(const std::string& message, std::function<void()> whileShown = {});
// "Save file error" naming the path.
ExpectMessage SaveError(const std::string& path);
// "Save file error" with exactly the message the window shows for this
// path and reason.
ExpectMessage SaveErrorSaying(const std::string& path, const std::string& reason);
// The question before Save As writes over the file at `path` (".hlv"
// appended), answered with `answer`.
ExpectMessage ReplaceFile(const std::string& path, int answer);
// "Open file warning" naming the backups an unfinished save left, and the
// temporary files of saves stopped while they wrote.
ExpectMessage LeftoverBackups(const std::vector<std::string>& backups,
                              const std::vector<std::string>& temporaries = {});
// The question before Save writes over its file, changed on disk since it
// was opened or saved; `path` as the box shows it.
ExpectMessage ChangedOnDisk(const std::string& path, int answer);
// "Save before exiting?" when the close cannot be refused: Yes and No only.
ExpectMessage SaveBeforeForcedExit(int answer);
// The note, before a forced close, of where the unsaved changes are kept.
ExpectMessage UnsavedChangesKept(const std::string& path);

// File > Open, the dialog answered with the path; any other dialog fails.
void OpenProject(MainFrame* frame, const std::string& path);

// A row's step as one readable line: "1500 fade #CD1313".
std::string Describe(const ColorStep& step);
std::vector<std::string> Steps(wxBoxSizer* list);
// The steps of both lists as the file that Save writes.
std::string ProjectBytesOf(MainFrame* frame);
bool TitleHasStar(MainFrame* frame);

// Writes the file until its file system has no room left, which it says
// with `full` (fusefat says EPERM).
void FillUp(const std::string& path, int full = ENOSPC);

// The two ways of a save that may fail part-way: a replacement written
// beside the file, or the file itself written in place (it has a second
// name).
struct SaveWayCase {
    const char* name;
    bool hardLink;
};

inline void PrintTo(const SaveWayCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<SaveWayCase> SaveWays();
std::string SaveWayName(const testing::TestParamInfo<SaveWayCase>& info);

// While it lives, a write that would make a file larger than `bytes` fails
// with EFBIG, as on a full disk: the save itself keeps SIGXFSZ from ending
// the editor.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_before{};
};

}  // namespace file_commands
