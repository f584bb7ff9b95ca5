/*
 * Supplies the tests of the file commands with the dialogs they expect, the fixtures they open and
 * ways to make a write fail. A builder packs the expected text, caption, buttons and the answer
 * into an expectation; when the window shows a modal dialog, the toolkit's test hook calls
 * OnInvoked, which compares the two and returns the answer as the user's choice. Other helpers
 * turn the main window's rows into text or project bytes for comparison.
 */
#include "file_commands.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <gtk/gtk.h>
#include <wx/sizer.h>

#include "editor/sequence_list.h"
#include "project/path_text.h"
#include "project/project_file.h"

using namespace driver;

namespace file_commands {

const wxString kTitle = wxT("Halvet RGB Controller");
const char kEmptyProject[] = "<Halvet_RGB version=\"100\">\r\n\t<Normal/>\r\n\t<Input/>\r\n</Halvet_RGB>\r\n\r\n";

namespace {

// Built at run time before main, like the wxString constants here, so functions that use them must
// not be called from another source file's static initialisers, whose order is not fixed.
const std::string kFixtures = std::string(HALVET_FIXTURES_DIR) + "/";
const wxString kWildcard = wxT("Halvet files (*.hlv)|*.hlv|All files (*.*)|*.*");
const char kCheckTheFile[] = "Unable to load file. Please verify the file is a halvet RGB file and the path is valid.";

}  // namespace

// An empty result stands for a fixture that could not be read, so an empty file cannot serve as
// one. The check does not stop the test, which goes on with the empty text.
std::string Fixture(const std::string& name)
{
    const std::string bytes = ReadFile(kFixtures + name);
    EXPECT_FALSE(bytes.empty()) << "fixture " << name;
    return bytes;
}

std::string CopyFixture(const std::string& name, const std::string& dir, const std::string& as)
{
    const std::string path = dir + "/" + (as.empty() ? name : as);
    WriteFile(path, Fixture(name));
    return path;
}

// The dialog is checked as the window set it up, then whileShown runs, and only then is the answer
// given, so a cancelled dialog gets the same checks. The default name is compared, not filled in.
int ExpectFileDialog::OnInvoked(wxFileDialog* dialog) const
{
    const bool open = m_answer.chooser == Chooser::Open;
    EXPECT_EQ(dialog->GetMessage(),
              open ? wxT("Please select the file to open") : wxT("Please select the file to save"));
    EXPECT_EQ(dialog->GetWildcard(), kWildcard);
    // Open need not find the file. The toolkit's prompt before overwriting
    // is off: it would ask about the name as typed, while the window asks
    // itself about the name with ".hlv" appended.
    EXPECT_EQ(dialog->GetWindowStyle() &
                  (wxFD_OPEN | wxFD_SAVE | wxFD_OVERWRITE_PROMPT | wxFD_FILE_MUST_EXIST | wxFD_MULTIPLE),
              open ? long(wxFD_OPEN) : long(wxFD_SAVE));
    EXPECT_NE(dynamic_cast<MainFrame*>(dialog->GetParent()), nullptr);
    EXPECT_EQ(dialog->GetDirectory(), wxString());
    EXPECT_EQ(dialog->GetFilename().utf8_string(), m_answer.defaultName);
    if (m_answer.whileShown) {
        m_answer.whileShown();
    }
    if (m_answer.answer != wxID_OK || m_answer.path.empty()) {
        return m_answer.answer;  // an empty path: confirmed with nothing chosen
    }
    if (ReadablePath(m_answer.path) == m_answer.path) {
        dialog->SetPath(wxString::FromUTF8(m_answer.path));
        EXPECT_TRUE(PumpUntil([dialog] { return !dialog->GetPath().empty(); })) << m_answer.path;
        EXPECT_EQ(dialog->GetPath().utf8_string(), m_answer.path);
    } else {
        // Bytes the toolkit's text cannot hold: as the user picks them in
        // the chooser, which keeps file names as the file system has them.
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog->GetHandle());
        // The path needs a slash: for /a/b/c.hlv the folder is /a/b and the name c.hlv. A file to
        // save need not exist yet, so Save sets the two apart, while Open selects an existing
        // file.
        const std::size_t slash = m_answer.path.rfind('/');
        if (m_answer.chooser == Chooser::Save) {
            EXPECT_TRUE(gtk_file_chooser_set_current_folder(chooser, m_answer.path.substr(0, slash).c_str()));
            gtk_file_chooser_set_current_name(chooser, m_answer.path.substr(slash + 1).c_str());
        } else {
            EXPECT_TRUE(gtk_file_chooser_set_filename(chooser, m_answer.path.c_str()));
        }
        // GTK returns a newly allocated name, or null while nothing is chosen, so it is copied
        // before g_free. It is polled because the chooser takes a choice in its own time.
        const auto chosen = [chooser] {
            gchar* name = gtk_file_chooser_get_filename(chooser);
            const std::string path = name != nullptr ? name : "";
            g_free(name);
            return path;
        };
        const std::string want = m_answer.path;
        EXPECT_TRUE(PumpUntil([&chosen, &want] { return chosen() == want; })) << ReadablePath(want);
    }
    // The file goes after it was chosen and before the window hears the answer, so the window
    // meets a path that has just vanished.
    if (m_answer.removeBeforeAnswer) {
        EXPECT_EQ(std::remove(m_answer.path.c_str()), 0) << m_answer.path;
    }
    return wxID_OK;
}

ExpectFileDialog OpenDialog(const std::string& path)
{
    return ExpectFileDialog(FileAnswer(Chooser::Open, path));
}

ExpectFileDialog SaveDialog(const std::string& path, const std::string& defaultName)
{
    return ExpectFileDialog(FileAnswer(Chooser::Save, path, wxID_OK, defaultName));
}

ExpectFileDialog CancelDialog(Chooser chooser, const std::string& defaultName)
{
    return ExpectFileDialog(FileAnswer(chooser, "", wxID_CANCEL, defaultName));
}

// With parts given, only they are looked for and the message field is not compared, which is why
// SaveError can leave it empty. Without parts the whole text must match.
int ExpectMessage::OnInvoked(wxMessageDialog* dialog) const
{
    const std::string message = dialog->GetMessage().utf8_string();
    if (m_answer.parts.empty()) {
        EXPECT_EQ(message, m_answer.message);
    }
    for (const std::string& part : m_answer.parts) {
        EXPECT_NE(message.find(part), std::string::npos) << "\"" << part << "\" not in \"" << message << "\"";
    }
    EXPECT_EQ(dialog->GetCaption().utf8_string(), m_answer.caption);
    // The mask keeps the buttons, the icon and the default button; other style bits are ignored.
    // An icon the expectation does not name therefore fails the test, as a missing button does.
    EXPECT_EQ(
        dialog->GetMessageDialogStyle() & (wxYES_NO | wxCANCEL | wxOK | wxICON_MASK | wxNO_DEFAULT | wxCANCEL_DEFAULT),
        m_answer.style);
    EXPECT_NE(dynamic_cast<MainFrame*>(dialog->GetParent()), nullptr);
    if (m_answer.whileShown) {
        m_answer.whileShown();
    }
    return m_answer.answer;
}

ExpectMessage SaveBeforeOpening(int answer)
{
    return ExpectMessage(MessageAnswer{"Save before opening?", {}, "Save Program?", wxYES_NO | wxCANCEL, answer, {}});
}

ExpectMessage SaveBeforeExiting(int answer)
{
    return ExpectMessage(MessageAnswer{"Save before exiting?", {}, "Save Program?", wxYES_NO | wxCANCEL, answer, {}});
}

ExpectMessage OpenError(const std::string& message)
{
    return ExpectMessage(MessageAnswer{message, {}, "Open file error", wxOK | wxICON_ERROR, wxID_OK, {}});
}

// The full stop is added here, so the reason comes without one: path p and reason r end the
// message with "p: r." after a blank line.
ExpectMessage OpenErrorCheckTheFile(const std::string& path, const std::string& reason)
{
    return OpenError(std::string(kCheckTheFile) + "\n\n" + path + ": " + reason + ".");
}

ExpectMessage OpenWarning(const std::string& message, std::function<void()> whileShown)
{
    return ExpectMessage(
        MessageAnswer{message, {}, "Open file warning", wxOK | wxICON_WARNING, wxID_OK, std::move(whileShown)});
}

ExpectMessage SaveError(const std::string& path)
{
    return ExpectMessage(
        MessageAnswer{"", {path, "could not be written"}, "Save file error", wxOK | wxICON_ERROR, wxID_OK, {}});
}

ExpectMessage SaveErrorSaying(const std::string& path, const std::string& reason)
{
    return ExpectMessage(MessageAnswer{"The file \"" + path + "\" could not be written: " + reason + ".",
                                       {},
                                       "Save file error",
                                       wxOK | wxICON_ERROR,
                                       wxID_OK,
                                       {}});
}

ExpectMessage ReplaceFile(const std::string& path, int answer)
{
    return ExpectMessage(MessageAnswer{"The file \"" + path + "\" already exists.\n\nDo you want to replace it?",
                                       {},
                                       "Replace file?",
                                       wxYES_NO | wxNO_DEFAULT | wxICON_WARNING,
                                       answer,
                                       {}});
}

// Backups come first, then temporaries, and the blank line between the two blocks is added only
// when both are there. With both lists empty the expected text is empty too.
ExpectMessage LeftoverBackups(const std::vector<std::string>& backups, const std::vector<std::string>& temporaries)
{
    std::string message;
    if (!backups.empty()) {
        message = "A save of this file did not finish. Its content from before that save is kept in:";
        for (const std::string& backup : backups) {
            message += "\n" + backup;
        }
        message +=
            "\n\nIf the file does not hold what you saved last, open the backup and save it under this file's name. "
            "The backup stays until you remove it.";
    }
    if (!temporaries.empty()) {
        if (!message.empty()) {
            message += "\n\n";
        }
        message += "A save of this file was stopped while it wrote. What it was writing is kept in:";
        for (const std::string& temporary : temporaries) {
            message += "\n" + temporary;
        }
        message +=
            "\n\nIf the file is incomplete or does not hold what you saved last, open that hidden file and save it "
            "under this file's name. The next save of this file removes it.";
    }
    return OpenWarning(message);
}

ExpectMessage ChangedOnDisk(const std::string& path, int answer)
{
    return ExpectMessage(MessageAnswer{"The file \"" + path +
                                           "\" has been changed on disk since it was opened or last saved.\n\nDo you "
                                           "want to replace it with this document? Its changes on disk are then lost.",
                                       {},
                                       "File changed on disk",
                                       wxYES_NO | wxNO_DEFAULT | wxICON_WARNING,
                                       answer,
                                       {}});
}

ExpectMessage SaveBeforeForcedExit(int answer)
{
    return ExpectMessage(MessageAnswer{"Save before exiting?", {}, "Save Program?", wxYES_NO, answer, {}});
}

ExpectMessage UnsavedChangesKept(const std::string& path)
{
    return ExpectMessage(MessageAnswer{
        "The editor must close. The unsaved changes are kept in:\n" + path + "\n\nOpen that file to go on with them.",
        {},
        "Unsaved changes",
        wxOK | wxICON_INFORMATION,
        wxID_OK,
        {}});
}

// Just the file dialog is expected, so a file that also brings up a question, a warning or an
// error needs its own wxTEST_DIALOG with those listed.
void OpenProject(MainFrame* frame, const std::string& path)
{
    wxTEST_DIALOG(ChooseMenu(frame, wxT("&File"), wxT("&Open")), OpenDialog(path));
}

std::string Describe(const ColorStep& step)
{
    return std::to_string(step.timeMs) + (step.fade ? " fade " : " steady ") +
           FormatColourText(step.red, step.green, step.blue);
}

std::vector<std::string> Steps(wxBoxSizer* list)
{
    std::vector<std::string> steps;
    for (ColorPanel* row : Rows(list)) {
        steps.push_back(Describe(row->GetStep()));
    }
    return steps;
}

std::string ProjectBytesOf(MainFrame* frame)
{
    return SerializeProject(GatherSteps(FrameAccess::ListNormal(frame)), GatherSteps(FrameAccess::ListSwitched(frame)));
}

bool TitleHasStar(MainFrame* frame)
{
    return frame->GetTitle() == kTitle + wxT("*");
}

// Writes until the system refuses, which must be with the errno value given in full. A short write
// counts as progress: with room for 10000 bytes the writes give 4096, 4096 and 1808, and the next
// one fails. The file stays, so the space remains taken.
void FillUp(const std::string& path, int full)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << path;
    const std::string block(4096, 'x');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    EXPECT_EQ(errno, full) << std::strerror(errno);
    close(fd);
}

std::vector<SaveWayCase> SaveWays()
{
    return {SaveWayCase{"Replaced", false}, SaveWayCase{"InPlace", true}};
}

// GoogleTest takes only letters, digits and underscores in these names, so those in SaveWays must
// keep to that.
std::string SaveWayName(const testing::TestParamInfo<SaveWayCase>& info)
{
    return info.param.name;
}

// Lowers only the soft limit; the hard one stays, so the destructor can raise the soft one again
// without privileges. The limit holds for the whole process. Passing it also sends SIGXFSZ, which
// ends the process unless ignored or handled.
FileSizeLimit::FileSizeLimit(rlim_t bytes)
{
    getrlimit(RLIMIT_FSIZE, &m_before);
    rlimit limit = m_before;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

// Puts back what was in force at construction, so nested limits must end in reverse order.
FileSizeLimit::~FileSizeLimit()
{
    setrlimit(RLIMIT_FSIZE, &m_before);
}

}  // namespace file_commands
