// The file commands on the real main window: Open, Save, Save As, the close
// request and the two prompts for unsaved changes, with the real file and
// message dialogs answered through wx/testing.h.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/clrpicker.h>
#include <wx/filedlg.h>
#include <wx/gauge.h>
#include <wx/msgdlg.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "core/allocation_failure.h"
#include "driver/child_process.h"
#include "driver/programmer_watch.h"
#include "editor/step_rows.h"
#include "file_commands.h"
#include "harness.h"
#include "programmer/program_image.h"
#include "project/open_progress_dialog.h"
#include "project/path_text.h"
#include "project/project_file.h"

using namespace driver;
using namespace file_commands;
namespace fs = std::filesystem;

namespace {

void ExpectEmptyAndClean(MainFrame* frame)
{
    EXPECT_EQ(FrameAccess::ListNormal(frame)->GetItemCount(), 1u);
    EXPECT_EQ(FrameAccess::ListSwitched(frame)->GetItemCount(), 1u);
    EXPECT_FALSE(FrameAccess::AreaNormal(frame)->IsShown());
    EXPECT_FALSE(FrameAccess::AreaSwitched(frame)->IsShown());
    EXPECT_TRUE(FrameAccess::Filler(frame)->IsShown());
    EXPECT_EQ(FrameAccess::Gauge(frame)->GetValue(), 0);
    EXPECT_EQ(frame->GetTitle(), kTitle);
}

// Proves there is no current file: Save asks for a name, offering `name`;
// the answer is cancelled, so nothing changes.
void ExpectSaveAsksForName(MainFrame* frame, const std::string& name = "")
{
    wxTEST_DIALOG(ChooseMenu(frame, wxT("&File"), wxT("&Save")), CancelDialog(Chooser::Save, name));
}

// The same test binary run again in a child process with another
// environment, for what cannot be set up inside this one: the locale the
// toolkit starts with. True when the one test `filter` names ran and passed.
bool RunThisTestAgain(const std::string& filter, const std::vector<std::string>& setEnv,
                      const std::vector<std::string>& unsetEnv, std::string& output)
{
    ChildProcess::Options options;
    options.args = {fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=" + filter};
    options.setEnv = setEnv;
    options.unsetEnv = unsetEnv;
    options.outputPath = MakeTempDir("child") + "/output.txt";
    ChildProcess child(options);
    const std::optional<int> status = child.Wait(300000);
    output = child.Output();
    return status == 0 && output.find("[  PASSED  ] 1 test") != std::string::npos;
}

// Runs the rest of a test in another working folder.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::string& dir) : m_before(fs::current_path()) { fs::current_path(dir); }
    ~WorkingFolder() { fs::current_path(m_before); }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    fs::path m_before;
};

// A path that no one can save to, root included: a folder stands there.
std::string UnwritablePath(const std::string& dir, const std::string& name)
{
    const std::string path = dir + "/" + name;
    EXPECT_EQ(mkdir(path.c_str(), 0755), 0) << path;
    return path;
}

}  // namespace

// ---------------------------------------------------------------------------
// Open: what a file gives the window

TEST(Open, ExampleShowsItsTwoStepsAndSavesBackTheSameBytes)
{
    const std::string dir = MakeTempDir("open");
    const std::string path = CopyFixture("example.hlv", dir);
    MainFrame* frame = OpenMainFrame();
    OpenProject(frame, path);

    EXPECT_EQ(Steps(FrameAccess::ListNormal(frame)),
              (std::vector<std::string>{"1500 fade #CD1313", "250 steady #18ABFF"}));
    EXPECT_TRUE(Steps(FrameAccess::ListSwitched(frame)).empty());
    const std::vector<ColorPanel*> rows = NormalRows(frame);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(RowAccess::Time(rows[0])->GetValue(), wxT("1.5"));
    EXPECT_EQ(RowAccess::Time(rows[1])->GetValue(), wxT("0.25"));
    EXPECT_TRUE(FrameAccess::AreaNormal(frame)->IsShown());
    EXPECT_FALSE(FrameAccess::AreaSwitched(frame)->IsShown());
    EXPECT_FALSE(FrameAccess::Filler(frame)->IsShown());
    EXPECT_EQ(FrameAccess::Gauge(frame)->GetValue(), int(ProgramImageSize(2)));
    EXPECT_EQ(frame->GetTitle(), kTitle);

    // Save As offers the opened file's name and writes the very same bytes.
    const std::string copy = dir + "/copy.hlv";
    wxTEST_DIALOG(ChooseMenu(frame, wxT("&File"), wxT("Save &As")), SaveDialog(copy, "example.hlv"));
    EXPECT_EQ(ReadFile(copy), Fixture("example.hlv"));
    EXPECT_EQ(ReadFile(path), Fixture("example.hlv"));
    EXPECT_EQ(frame->GetTitle(), kTitle);
}

// Times of 1000 s and more show every digit they need: opened and saved
// untouched, each comes back as it was, and Program sends it as it is.
TEST(Open, LongTimesShowExactlyAndSaveBackTheSameBytes)
{
    const std::string dir = MakeTempDir("open");
    const std::string path = CopyFixture("long_times.hlv", dir);
    MainFrame* frame = OpenMainFrame();
    OpenProject(frame, path);

    std::vector<wxString> shown;
    for (ColorPanel* row : NormalRows(frame)) {
        shown.push_back(RowAccess::Time(row)->GetValue());
    }
    for (ColorPanel* row : SwitchedRows(frame)) {
        shown.push_back(RowAccess::Time(row)->GetValue());
    }
    EXPECT_EQ(shown, (std::vector<wxString>{wxT("8388.607"), wxT("1234.567"), wxT("4294966.296"), wxT("1.001")}));

    std::vector<std::uint8_t> image;
    EncodeProgramImage({{8388607, true, 0xCD, 0x13, 0x13}, {1234567, false, 0x18, 0xAB, 0xFF}},
                       {{4294966296u, false, 0x00, 0x00, 0x00}, {1001, true, 0xFF, 0xFF, 0xFF}}, image);
    EXPECT_EQ(ProgramImageOf(frame), image);
    EXPECT_EQ(image[6], 0xFF);  // fade, and all 23 bits of 8388607 ms

    const std::string copy = dir + "/copy.hlv";
    wxTEST_DIALOG(ChooseMenu(frame, wxT("&File"), wxT("Save &As")), SaveDialog(copy, "long_times.hlv"));
    EXPECT_EQ(ReadFile(copy), Fixture("long_times.hlv"));
}

TEST(Open, SaveWritesTheOpenedFileWithoutAsking)
{
    const std::string dir = MakeTempDir("open");
    const std::string path = CopyFixture("example.hlv", dir);
    MainFrame* frame = OpenMainFrame();
    OpenProject(frame, path);
    ClickCheckBox(RowAccess::Fade(NormalRows(frame)[0]));
    EXPECT_TRUE(TitleHasStar(frame));

    // No dialog is expected: any would fail the test.
    ChooseMenu(frame, wxT("&File"), wxT("&Save"));

    std::string expected = Fixture("example.hlv");
    const std::string before = "ms=\"1500\" rgb=\"#CD1313\" fade=\"1\"";
    expected.replace(expected.find(before), before.size(), "ms=\"1500\" rgb=\"#CD1313\" fade=\"0\"");
    EXPECT_EQ(ReadFile(path), expected);
    EXPECT_EQ(frame->GetTitle(), kTitle);
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"example.hlv"}));
}

struct OpenedCase {
    const char* name;
    const char* fixture;
    std::vector<std::string> normal;
    std::vector<std::string> switched;
    const char* warning;  // the "Open file warning" message; nullptr: no box
};

void PrintTo(const OpenedCase& c, std::ostream* os)
{
    *os << c.name;
}

class OpenedSteps : public testing::TestWithParam<OpenedCase> {};

// Which steps a file gives is the loader's (the core's tables); here, that
// the window shows them, and says when some could not be read: the warning
// comes over the document as it loaded, unchanged, and the next Save writes
// exactly the steps shown.
TEST_P(OpenedSteps, FillTheRowsAndTellWhatIsMissing)
{
    const OpenedCase& c = GetParam();
    const std::string path = CopyFixture(c.fixture, MakeTempDir("steps"));
    MainFrame* frame = OpenMainFrame();
    const auto expectLoaded = [&c, frame] {
        EXPECT_EQ(Steps(FrameAccess::ListNormal(frame)), c.normal);
        EXPECT_EQ(Steps(FrameAccess::ListSwitched(frame)), c.switched);
        EXPECT_EQ(FrameAccess::AreaNormal(frame)->IsShown(), !c.normal.empty());
        EXPECT_EQ(FrameAccess::AreaSwitched(frame)->IsShown(), !c.switched.empty());
        EXPECT_EQ(FrameAccess::Gauge(frame)->GetValue(), int(ProgramImageSize(c.normal.size() + c.switched.size())));
        EXPECT_EQ(frame->GetTitle(), kTitle);
    };
    if (c.warning == nullptr) {
        OpenProject(frame, path);
    } else {
        wxTEST_DIALOG(ChooseMenu(frame, wxT("&File"), wxT("&Open")), OpenDialog(path),
                      OpenWarning(c.warning, expectLoaded));
    }
    expectLoaded();

    // Save goes to the opened file without a dialog, with the steps shown.
    const std::string shown = ProjectBytesOf(frame);
    ChooseMenu(frame, wxT("&File"), wxT("&Save"));
    EXPECT_EQ(ReadFile(path), shown);
}

INSTANTIATE_TEST_SUITE_P(
    Files, OpenedSteps,
    testing::Values(OpenedCase{"BothSequencesInFileOrder",
                               "any_order.hlv",
                               {"1000 fade #FF0000", "2000 steady #00FF00", "3000 fade #0000FF"},
                               {"500 steady #0000FF"},
                               nullptr},
                    // The step without "fade" is left out, and the Input after its sequence.
                    OpenedCase{"SkippedStep",
                               "skipped_step.hlv",
                               {"1000 fade #FF0000", "3000 steady #0000FF"},
                               {},
                               "Some steps of this file could not be read and are not shown:\n"
                               "Color Sequence: 1 step\n"
                               "Switched Color Sequence: 1 step\n\n"
                               "Saving writes only the steps shown; the others are then lost from the file."},
                    // A step without a readable "ms" in the first Normal: the
                    // rest of the file (Input, Normal, Input) is never read.
                    OpenedCase{"StepsNeverRead",
                               "unread_steps.hlv",
                               {"1000 fade #FF0000", "3000 steady #0000FF"},
                               {},
                               "Some steps of this file could not be read and are not shown:\n"
                               "Color Sequence: 4 steps\n"
                               "Switched Color Sequence: 3 steps\n\n"
                               "Saving writes only the steps shown; the others are then lost from the file."},
                    OpenedCase{"SkippedSwitchedStep",
                               "skipped_switched_step.hlv",
                               {"1000 fade #FF0000"},
                               {"500 steady #0000FF", "700 fade #00FF00"},
                               "Some steps of this file could not be read and are not shown:\n"
                               "Switched Color Sequence: 1 step\n\n"
                               "Saving writes only the steps shown; the others are then lost from the file."},
                    // Only "#RRGGBB" and colour names are colours; the rest
                    // ("#12345G", "rgb(1,2,3)", ...) is black, and counted.
                    OpenedCase{
                        "UnreadableColours",
                        "colour_forms.hlv",
                        {"1000 steady #FF0000", "1000 steady #000000", "1000 steady #000000", "1000 steady #000000",
                         "1000 steady #00FF00", "1000 steady #18ABFF", "1000 steady #000000", "1000 steady #000000",
                         "1000 steady #000000", "1000 steady #000000", "1000 steady #FFA500", "1000 steady #808080"},
                        {},
                        "Some colours of this file could not be read and are shown black:\n"
                        "Color Sequence: 7 steps\n\n"
                        "Saving writes black for them."},
                    OpenedCase{"SkippedStepAndUnreadableColour",
                               "unreadable_colour.hlv",
                               {"1000 fade #FF0000"},
                               {"500 steady #000000", "700 fade #00FF00"},
                               "Some steps of this file could not be read and are not shown:\n"
                               "Color Sequence: 1 step\n\n"
                               "Saving writes only the steps shown; the others are then lost from the file.\n\n"
                               "Some colours of this file could not be read and are shown black:\n"
                               "Switched Color Sequence: 1 step\n\n"
                               "Saving writes black for them."}),
    [](const testing::TestParamInfo<OpenedCase>& p) { return std::string(p.param.name); });

// What stands at the path an Open is given.
enum class OpenTarget { Fixture, Gone, NamedPipe, Socket, Folder, Device, TooLarge, TooManySteps };

struct OpenErrorCase {
    const char* name;
    OpenTarget target;
    const char* fixture;  // copied under the name "broken.hlv"
    bool checkTheFile;    // the box asks to check the file and its path
    const char* reason;   // after the path
};

void PrintTo(const OpenErrorCase& c, std::ostream* os)
{
    *os << c.name;
}

// A listening socket in the file system while it lives.
class SocketFile {
public:
    explicit SocketFile(const std::string& path)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        EXPECT_LT(path.size(), sizeof address.sun_path) << path;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        EXPECT_EQ(bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
        EXPECT_EQ(listen(m_fd, 1), 0);
    }
    ~SocketFile() { close(m_fd); }
    SocketFile(const SocketFile&) = delete;
    SocketFile& operator=(const SocketFile&) = delete;

private:
    int m_fd = socket(AF_UNIX, SOCK_STREAM, 0);
};

class OpenErrors : public testing::TestWithParam<OpenErrorCase> {};

// A named pipe, whose reading would wait for a writer forever, a socket, a
// folder, a device and a file far over the size limit are refused at once,
// like a file that is not a project or not there: one box with the reason.
TEST_P(OpenErrors, ShowOneBoxLeaveAnEmptyDocumentAndNoCurrentFile)
{
    const OpenErrorCase& c = GetParam();
    // An Open that blocks ends the test here instead of at CTest's timeout.
    const Watchdog watchdog(std::string("Open of ") + c.name, 60);
    const std::string dir = MakeTempDir("broken");
    std::string path = dir + "/broken.hlv";
    std::unique_ptr<SocketFile> socketFile;
    switch (c.target) {
        case OpenTarget::Fixture:
        case OpenTarget::Gone:
            CopyFixture(c.fixture, dir, "broken.hlv");
            break;
        case OpenTarget::NamedPipe:
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
            break;
        case OpenTarget::Socket:
            socketFile = std::make_unique<SocketFile>(path);
            break;
        case OpenTarget::Folder:
            ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
            break;
        case OpenTarget::Device:
            path = "/dev/null";
            break;
        case OpenTarget::TooLarge: {
            // A project's start, then more than the limit allows.
            std::string bytes = Fixture("example.hlv");
            bytes.resize(kMaxProjectFileBytes + 1, ' ');
            WriteFile(path, bytes);
            break;
        }
        case OpenTarget::TooManySteps:
            // One step more than the editor opens, far below the size limit.
            WriteFile(path, SerializeProject(std::vector<ColorStep>(kMostStepRows / 2 + 1, ColorStep{1000, true}),
                                             std::vector<ColorStep>(kMostStepRows / 2, ColorStep{500, false})));
            break;
    }
    MainFrame* frame = OpenMainFrame();
    // A document with steps before, to see the failed Open empty it.
    OpenProject(frame, CopyFixture("example.hlv", dir));

    FileAnswer answer(Chooser::Open, path);
    answer.removeBeforeAnswer = c.target == OpenTarget::Gone;
    const std::string message =
        (c.checkTheFile ? "Unable to load file. Please verify the file is a halvet RGB file and the path is valid."
                        : "Unable to load file.") +
        std::string("\n\n") + path + ": " + c.reason + ".";
    wxTEST_DIALOG(ChooseMenu(frame, wxT("&File"), wxT("&Open")), ExpectFileDialog(answer), OpenError(message));
    ExpectEmptyAndClean(frame);

    // What could not be read is not the target of the next Save: Save asks
    // for a name, offering none, and what stands at the path stays.
    Click(FrameAccess::AddNormal(frame));
    const std::string saved = dir + "/saved.hlv";
    wxTEST_DIALOG(ChooseMenu(frame, wxT("&File"), wxT("&Save")), SaveDialog(saved, ""));
    EXPECT_FALSE(TitleHasStar(frame));
    EXPECT_NE(ReadFile(saved).find("<Color ms=\"1000\" rgb=\"#000000\" fade=\"1\"/>"), std::string::npos);
    if (c.target == OpenTarget::Gone) {
        EXPECT_FALSE(Exists(path));
    } else if (c.target == OpenTarget::Fixture) {
        EXPECT_EQ(ReadFile(path), Fixture(c.fixture));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, OpenErrors,
    testing::Values(OpenErrorCase{"NotAProject", OpenTarget::Fixture, "truncated.hlv", true,
                                  "not a Halvet RGB project file"},
                    OpenErrorCase{"FileNotThere", OpenTarget::Gone, "example.hlv", true, "No such file or directory"},
                    OpenErrorCase{"NamedPipe", OpenTarget::NamedPipe, nullptr, false, "a named pipe, not a file"},
                    OpenErrorCase{"Socket", OpenTarget::Socket, nullptr, false, "a socket, not a file"},
                    OpenErrorCase{"Folder", OpenTarget::Folder, nullptr, false, "a folder, not a file"},
                    OpenErrorCase{"Device", OpenTarget::Device, nullptr, false, "a device, not a file"},
                    OpenErrorCase{"TooLarge", OpenTarget::TooLarge, nullptr, false,
                                  "1048577 bytes, more than the 1048576 a project file may have"},
                    OpenErrorCase{"TooManySteps", OpenTarget::TooManySteps, nullptr, false,
                                  "it holds 801 steps, and the editor opens at most 800 (the controller holds 20)"}),
    [](const testing::TestParamInfo<OpenErrorCase>& p) { return std::string(p.param.name); });

// A backup that an unfinished save left beside the file: Open says so in
// an "Open file warning" that names it, after the document loaded or after
// the error for a file that no longer reads as a project, and keeps it.
TEST(Open, NamesTheBackupAnUnfinishedSaveLeft)
{
    const std::string dir = fs::canonical(MakeTempDir("backup")).string();
    const std::string path = CopyFixture("example.hlv", dir);
    const std::string backup = path + ".backup.hlv";
    WriteFile(backup, Fixture("one_step_each.hlv"));
    MainFrame* frame = OpenMainFrame();
    wxTEST_DIALOG(ChooseMenu(frame, wxT("&File"), wxT("&Open")), OpenDialog(path), LeftoverBackups({backup}));
    EXPECT_EQ(Steps(FrameAccess::ListNormal(frame)).size(), 2u);
    EXPECT_EQ(frame->GetTitle(), kTitle);

    // The backup opens like any project, to be saved under the file's name.
    wxTEST_DIALOG(ChooseMenu(frame, wxT("&File"), wxT("&Open")), OpenDialog(backup));
    EXPECT_EQ(Steps(FrameAccess::ListSwitched(frame)), (std::vector<std::string>{"500 steady #0000FF"}));

    WriteFile(path, Fixture("truncated.hlv"));
    wxTEST_DIALOG(ChooseMenu(frame, wxT("&File"), wxT("&Open")), OpenDialog(path),
                  OpenErrorCheckTheFile(path, "not a Halvet RGB project file"), LeftoverBackups({backup}));
    ExpectEmptyAndClean(frame);
    EXPECT_EQ(ReadFile(backup), Fixture("one_step_each.hlv"));
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"example.hlv", "example.hlv.backup.hlv"}));
}

// A temporary file that a save stopped on the way left beside the file:
// Open names it, and the next save of the file removes it.
TEST(Open, NamesTheTemporaryFileOfAStoppedSaveAndTheNextSaveRemovesIt)
{
    const std::string dir = fs::canonical(MakeTempDir("temporary")).string();
    const std::string path = CopyFixture("example.hlv", dir);
    const std::string temporary = dir + "/.example.hlv.abcd1234.tmp";
    WriteFile(temporary, Fixture("one_step_each.hlv"));
    MainFrame* frame = OpenMainFrame();
    wxTEST_DIALOG(ChooseMenu(frame, wxT("&File"), wxT("&Open")), OpenDialog(path), LeftoverBackups({}, {temporary}));
    EXPECT_EQ(Steps(FrameAccess::ListNormal(frame)).size(), 2u);
    EXPECT_EQ(ReadFile(temporary), Fixture("one_step_each.hlv"));

    ClickCheckBox(RowAccess::Fade(NormalRows(frame)[0]));
    ChooseMenu(frame, wxT("&File"), wxT("&Save"));
    EXPECT_EQ(ReadFile(path), ProjectBytesOf(frame));
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"example.hlv"}));
}

TEST(Open, CancelledDialogLeavesAnEmptyUnnamedDocument)
{
    MainFrame* frame = OpenMainFrame();
    OpenProject(frame, CopyFixture("example.hlv", MakeTempDir("cancel")));
    wxTEST_DIALOG(ChooseMenu(frame, wxT("&File"), wxT("&Open")), CancelDialog(Chooser::Open));
    ExpectEmptyAndClean(frame);
    Click(FrameAccess::AddSwitched(frame));
    ExpectSaveAsksForName(frame);
    EXPECT_TRUE(TitleHasStar(frame));
}

// The progress of a long Open, checked and answered as the user would:
// Cancel after a part of the rows is built, or once the rows are built and
// shown (the dialog lays them out before it ends, so Cancel counts up to
// that moment), or letting it build the rest as its own modal loop does.
enum class ProgressAnswer { CancelWhileBuilding, CancelOnceShown, LetItEnd };

class AnswerProgress : public wxExpectModalBase<OpenProgressDialog> {
public:
    AnswerProgress(MainFrame* frame, std::size_t steps, ProgressAnswer answer)
        : m_frame(frame), m_steps(steps), m_answer(answer)
    {
    }

protected:
    int OnInvoked(OpenProgressDialog* dialog) const override
    {
        EXPECT_EQ(dialog->GetTitle(), wxT("Opening file"));
        EXPECT_NE(dynamic_cast<wxButton*>(dialog->FindWindow(wxID_CANCEL)), nullptr);
        const wxGauge* gauge = nullptr;
        const wxStaticText* text = nullptr;
        for (wxWindow* child : dialog->GetChildren()) {
            gauge = gauge ? gauge : dynamic_cast<wxGauge*>(child);
            text = text ? text : dynamic_cast<wxStaticText*>(child);
        }
        EXPECT_EQ(gauge ? gauge->GetRange() : 0, int(m_steps));
        const int before = gauge ? gauge->GetValue() : 0;
        EXPECT_LT(before, int(m_steps));
        bool done = dialog->BuildPart();
        EXPECT_GT(gauge ? gauge->GetValue() : 0, before);
        if (m_answer == ProgressAnswer::CancelWhileBuilding) {
            return wxID_CANCEL;
        }
        while (!done) {
            done = dialog->BuildPart();
        }
        EXPECT_EQ(text ? text->GetLabel() : wxString(), wxString::Format(wxT("Showing the %zu steps"), m_steps));
        // Built and laid out while the dialog is still there.
        EXPECT_TRUE(FrameAccess::AreaNormal(m_frame)->IsShown());
        EXPECT_TRUE(FrameAccess::AreaSwitched(m_frame)->IsShown());
        const std::vector<ColorPanel*> rows = NormalRows(m_frame);
        EXPECT_GT(rows.back()->GetPosition().y, rows.front()->GetPosition().y);
        return m_answer == ProgressAnswer::CancelOnceShown ? wxID_CANCEL : wxID_OK;
    }

private:
    MainFrame* m_frame;
    std::size_t m_steps;
    ProgressAnswer m_answer;
};

// The largest file Open takes shows its progress from the start; Cancel
// ends it as a failed Open does, while the rows are built or once they are
// shown: an empty document without unsaved changes that is not the file's.
// Let run, it opens every step.
TEST(Open, TheLargestOneShowsItsProgressAndCancelEndsItAtAnyMoment)
{
    constexpr std::size_t kSteps = kMostStepRows;
    std::vector<ColorStep> normal(kSteps / 2, ColorStep{1500, true, 0xCD, 0x13, 0x13});
    std::vector<ColorStep> switched(kSteps / 2, ColorStep{250, false, 0x18, 0xAB, 0xFF});
    const std::string path = MakeTempDir("long") + "/long.hlv";
    WriteFile(path, SerializeProject(normal, switched));
    MainFrame* frame = OpenMainFrame();

    for (const ProgressAnswer answer : {ProgressAnswer::CancelWhileBuilding, ProgressAnswer::CancelOnceShown}) {
        wxTEST_DIALOG(ChooseMenu(frame, wxT("&File"), wxT("&Open")), OpenDialog(path),
                      AnswerProgress(frame, kSteps, answer));
        ExpectEmptyAndClean(frame);
        ExpectSaveAsksForName(frame);
    }

    wxTEST_DIALOG(ChooseMenu(frame, wxT("&File"), wxT("&Open")), OpenDialog(path),
                  AnswerProgress(frame, kSteps, ProgressAnswer::LetItEnd));
    EXPECT_EQ(NormalRows(frame).size(), kSteps / 2);
    EXPECT_EQ(SwitchedRows(frame).size(), kSteps / 2);
    EXPECT_EQ(ProjectBytesOf(frame), ReadFile(path));
    EXPECT_EQ(frame->GetTitle(), kTitle);
}

// ---------------------------------------------------------------------------
// "Save before opening?"

enum class SaveStep { None, Saved, Cancelled, Failed };

struct OpenPromptCase {
    const char* name;
    int answer;
    SaveStep save;  // what the save that Yes starts meets
    bool opens;
};

void PrintTo(const OpenPromptCase& c, std::ostream* os)
{
    *os << c.name;
}

class OpenPrompt : public testing::TestWithParam<OpenPromptCase> {};

TEST_P(OpenPrompt, GoesOnOnlyAfterASaveOrNo)
{
    const OpenPromptCase& c = GetParam();
    const std::string dir = MakeTempDir("prompt");
    const std::string next = CopyFixture("one_step_each.hlv", dir);
    const std::string target = c.save == SaveStep::Failed ? UnwritablePath(dir, "unsaved.hlv") : dir + "/unsaved.hlv";
    MainFrame* frame = OpenMainFrame();
    Click(FrameAccess::AddNormal(frame));
    ASSERT_TRUE(TitleHasStar(frame));

    // The open dialog finds the old document already gone.
    FileAnswer open(Chooser::Open, next);
    open.whileShown = [frame] { ExpectEmptyAndClean(frame); };

    switch (c.save) {
        case SaveStep::None:
            if (c.answer == wxID_NO) {
                wxTEST_DIALOG(ChooseMenu(frame, wxT("&File"), wxT("&Open")), SaveBeforeOpening(c.answer),
                              ExpectFileDialog(open));
            } else {
                wxTEST_DIALOG(ChooseMenu(frame, wxT("&File"), wxT("&Open")), SaveBeforeOpening(c.answer));
            }
            break;
        case SaveStep::Saved:
            wxTEST_DIALOG(ChooseMenu(frame, wxT("&File"), wxT("&Open")), SaveBeforeOpening(c.answer),
                          SaveDialog(dir + "/unsaved"), ExpectFileDialog(open));
            break;
        case SaveStep::Cancelled:
            wxTEST_DIALOG(ChooseMenu(frame, wxT("&File"), wxT("&Open")), SaveBeforeOpening(c.answer),
                          CancelDialog(Chooser::Save));
            break;
        case SaveStep::Failed:
            wxTEST_DIALOG(ChooseMenu(frame, wxT("&File"), wxT("&Open")), SaveBeforeOpening(c.answer),
                          SaveDialog(target.substr(0, target.size() - 4)), SaveError(target));
            break;
    }

    if (c.opens) {
        EXPECT_EQ(Steps(FrameAccess::ListNormal(frame)), (std::vector<std::string>{"1000 fade #FF0000"}));
        EXPECT_EQ(Steps(FrameAccess::ListSwitched(frame)), (std::vector<std::string>{"500 steady #0000FF"}));
        EXPECT_EQ(frame->GetTitle(), kTitle);
    } else {
        EXPECT_EQ(Steps(FrameAccess::ListNormal(frame)), (std::vector<std::string>{"1000 fade #000000"}));
        EXPECT_TRUE(TitleHasStar(frame));
    }
    EXPECT_EQ(Exists(target), c.save == SaveStep::Saved || c.save == SaveStep::Failed);
    if (c.save == SaveStep::Saved) {
        EXPECT_NE(ReadFile(target).find("<Color ms=\"1000\" rgb=\"#000000\" fade=\"1\"/>"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, OpenPrompt,
                         testing::Values(OpenPromptCase{"YesAndSaved", wxID_YES, SaveStep::Saved, true},
                                         OpenPromptCase{"YesButSaveCancelled", wxID_YES, SaveStep::Cancelled, false},
                                         OpenPromptCase{"YesButSaveFailed", wxID_YES, SaveStep::Failed, false},
                                         OpenPromptCase{"No", wxID_NO, SaveStep::None, true},
                                         OpenPromptCase{"Cancel", wxID_CANCEL, SaveStep::None, false}),
                         [](const testing::TestParamInfo<OpenPromptCase>& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------
// Save and Save As

struct ExtensionCase {
    const char* name;
    const char* typed;
    const char* written;
};

void PrintTo(const ExtensionCase& c, std::ostream* os)
{
    *os << c.name;
}

class SavedName : public testing::TestWithParam<ExtensionCase> {};

TEST_P(SavedName, AppendsHlvUnlessThePathEndsInIt)
{
    const ExtensionCase& c = GetParam();
    const std::string dir = MakeTempDir("ext");
    MainFrame* frame = OpenMainFrame();
    Click(FrameAccess::AddNormal(frame));
    wxTEST_DIALOG(ChooseMenu(frame, wxT("&File"), wxT("Save &As")), SaveDialog(dir + "/" + c.typed));
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{c.written}));
    EXPECT_FALSE(TitleHasStar(frame));

    // The dialog keeps offering the name as typed; Save goes to the written
    // path without a dialog.
    Click(FrameAccess::AddSwitched(frame));
    ChooseMenu(frame, wxT("&File"), wxT("&Save"));
    EXPECT_NE(ReadFile(dir + "/" + c.written).find("<Input>"), std::string::npos);
    wxTEST_DIALOG(ChooseMenu(frame, wxT("&File"), wxT("Save &As")), CancelDialog(Chooser::Save, c.typed));
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{c.written}));
}

INSTANTIATE_TEST_SUITE_P(Names, SavedName,
                         testing::Values(ExtensionCase{"Bare", "show", "show.hlv"},
                                         ExtensionCase{"UpperCase", "show.HLV", "show.HLV.hlv"},
                                         ExtensionCase{"OtherExtension", "a.txt", "a.txt.hlv"},
                                         ExtensionCase{"AlreadyHlv", "show.hlv", "show.hlv"}),
                         [](const testing::TestParamInfo<ExtensionCase>& p) { return std::string(p.param.name); });

struct ReplaceCase {
    const char* name;
    const char* typed;     // in the save dialog
    const char* existing;  // a file there before
    const char* written;   // the file the save writes
    bool asks;             // the window asks before replacing it
};

void PrintTo(const ReplaceCase& c, std::ostream* os)
{
    *os << c.name;
}

class SaveAsReplacing : public testing::TestWithParam<ReplaceCase> {};

// Save As asks before it writes over a file, about the name that is really
// written: ".hlv" appended to what was typed. No leaves every file and the
// document as they were, its current file included; Yes replaces.
TEST_P(SaveAsReplacing, AsksAboutTheNameWritten)
{
    const ReplaceCase& c = GetParam();
    const std::string dir = MakeTempDir("replace");
    const std::string opened = CopyFixture("example.hlv", dir, "opened.hlv");
    const std::string existing = CopyFixture("one_step_each.hlv", dir, c.existing);
    const std::string written = dir + "/" + c.written;
    MainFrame* frame = OpenMainFrame();
    OpenProject(frame, opened);
    Click(FrameAccess::AddSwitched(frame));

    if (c.asks) {
        wxTEST_DIALOG(ChooseMenu(frame, wxT("&File"), wxT("Save &As")), SaveDialog(dir + "/" + c.typed, "opened.hlv"),
                      ReplaceFile(written, wxID_NO));
        EXPECT_TRUE(TitleHasStar(frame));
        EXPECT_EQ(ReadFile(existing), Fixture("one_step_each.hlv"));
        EXPECT_EQ(ReadFile(opened), Fixture("example.hlv"));
        // The current file is still the opened one, under its name.
        wxTEST_DIALOG(ChooseMenu(frame, wxT("&File"), wxT("Save &As")), CancelDialog(Chooser::Save, "opened.hlv"));
        ChooseMenu(frame, wxT("&File"), wxT("&Save"));
        EXPECT_EQ(ReadFile(opened), ProjectBytesOf(frame));
        Click(FrameAccess::AddSwitched(frame));

        wxTEST_DIALOG(ChooseMenu(frame, wxT("&File"), wxT("Save &As")), SaveDialog(dir + "/" + c.typed, "opened.hlv"),
                      ReplaceFile(written, wxID_YES));
    } else {
        wxTEST_DIALOG(ChooseMenu(frame, wxT("&File"), wxT("Save &As")), SaveDialog(dir + "/" + c.typed, "opened.hlv"));
        EXPECT_EQ(ReadFile(existing), Fixture("one_step_each.hlv"));
    }
    EXPECT_FALSE(TitleHasStar(frame));
    EXPECT_EQ(ReadFile(written), ProjectBytesOf(frame));
}

INSTANTIATE_TEST_SUITE_P(Names, SaveAsReplacing,
                         testing::Values(ReplaceCase{"TypedWithHlv", "show.hlv", "show.hlv", "show.hlv", true},
                                         ReplaceCase{"HlvAppended", "show", "show.hlv", "show.hlv", true},
                                         ReplaceCase{"OnlyTheTypedNameExists", "show", "show", "show.hlv", false},
                                         ReplaceCase{"OtherExtensionAppended", "a.txt", "a.txt.hlv", "a.txt.hlv",
                                                     true}),
                         [](const testing::TestParamInfo<ReplaceCase>& p) { return std::string(p.param.name); });

// The prompt before closing asks for a name when there is no file yet;
// No to replacing what is there leaves the window open with its "*".
TEST(SaveAs, NoToReplacingKeepsTheWindowOpenOnClose)
{
    const std::string dir = MakeTempDir("replace-close");
    const std::string existing = CopyFixture("example.hlv", dir, "show.hlv");
    MainFrame* frame = OpenMainFrame();
    Click(FrameAccess::AddNormal(frame));
    wxTEST_DIALOG(frame->Close(), SaveBeforeExiting(wxID_YES), SaveDialog(dir + "/show"),
                  ReplaceFile(existing, wxID_NO));
    PumpFor(50);
    ASSERT_TRUE(IsAlive(frame));
    EXPECT_TRUE(TitleHasStar(frame));
    EXPECT_EQ(ReadFile(existing), Fixture("example.hlv"));
}

TEST(Save, WritesEveryRowInListOrder)
{
    const std::string dir = MakeTempDir("save");
    MainFrame* frame = OpenMainFrame();
    // A new document has no file yet: Save asks, offering no name.
    wxTEST_DIALOG(ChooseMenu(frame, wxT("&File"), wxT("&Save")), SaveDialog(dir + "/empty", ""));
    EXPECT_EQ(ReadFile(dir + "/empty.hlv"), kEmptyProject);

    Click(FrameAccess::AddNormal(frame));
    Click(FrameAccess::AddNormal(frame));
    Click(FrameAccess::AddSwitched(frame));
    const std::vector<ColorPanel*> normal = NormalRows(frame);
    const std::vector<ColorPanel*> switched = SwitchedRows(frame);
    ASSERT_EQ(normal.size(), 2u);
    ASSERT_EQ(switched.size(), 1u);
    RowAccess::Time(normal[0])->SetValue(wxT("12.3456"));
    RowAccess::Picker(normal[0])->SetColour(wxColour(0xAB, 0x01, 0xEF));
    RowAccess::Time(normal[1])->SetValue(wxT("1..5"));
    ClickCheckBox(RowAccess::Fade(normal[1]));
    RowAccess::Time(switched[0])->SetValue(wxT("0.25"));
    RowAccess::Picker(switched[0])->SetColour(wxColour(0x18, 0xAB, 0xFF));

    ChooseMenu(frame, wxT("&File"), wxT("&Save"));
    EXPECT_EQ(ReadFile(dir + "/empty.hlv"),
              "<Halvet_RGB version=\"100\">\r\n"
              "\t<Normal>\r\n"
              "\t\t<Color ms=\"12345\" rgb=\"#AB01EF\" fade=\"1\"/>\r\n"
              "\t\t<Color ms=\"0\" rgb=\"#000000\" fade=\"0\"/>\r\n"
              "\t</Normal>\r\n"
              "\t<Input>\r\n"
              "\t\t<Color ms=\"250\" rgb=\"#18ABFF\" fade=\"1\"/>\r\n"
              "\t</Input>\r\n"
              "</Halvet_RGB>\r\n"
              "\r\n");
    EXPECT_EQ(frame->GetTitle(), kTitle);
}

TEST(Save, ThroughASymlinkReplacesTheFileItPointsToAndKeepsItsMode)
{
    const std::string dir = MakeTempDir("link");
    const std::string real = CopyFixture("example.hlv", dir, "real.hlv");
    ASSERT_EQ(chmod(real.c_str(), 0640), 0);
    const std::string link = dir + "/link.hlv";
    ASSERT_EQ(symlink("real.hlv", link.c_str()), 0);
    MainFrame* frame = OpenMainFrame();
    OpenProject(frame, link);
    ClickCheckBox(RowAccess::Fade(NormalRows(frame)[1]));
    ChooseMenu(frame, wxT("&File"), wxT("&Save"));

    struct stat status {};
    ASSERT_EQ(lstat(link.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    ASSERT_EQ(lstat(real.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_NE(ReadFile(real).find("ms=\"250\" rgb=\"#18ABFF\" fade=\"1\""), std::string::npos);
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"link.hlv", "real.hlv"}));
}

// A file with a second name is written in place: both names show the save.
TEST(Save, KeepsAHardLink)
{
    const std::string dir = MakeTempDir("hardlink");
    const std::string path = CopyFixture("example.hlv", dir);
    const std::string second = dir + "/second.hlv";
    ASSERT_EQ(link(path.c_str(), second.c_str()), 0);
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    MainFrame* frame = OpenMainFrame();
    OpenProject(frame, path);
    Click(FrameAccess::AddSwitched(frame));
    ChooseMenu(frame, wxT("&File"), wxT("&Save"));

    EXPECT_FALSE(TitleHasStar(frame));
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, nlink_t(2));
    EXPECT_EQ(ReadFile(path), ProjectBytesOf(frame));
    EXPECT_EQ(ReadFile(second), ProjectBytesOf(frame));
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"example.hlv", "second.hlv"}));
}

// ---------------------------------------------------------------------------
// A file changed on disk since it was opened or saved

struct DiskChangeCase {
    const char* name;
    // Done to the opened file (`path`) while the window has it open;
    // `other` is another project in the same folder.
    std::function<void(const std::string& path, const std::string& other)> change;
    bool asks;
};

void PrintTo(const DiskChangeCase& c, std::ostream* os)
{
    *os << c.name;
}

class SaveOverAChangedFile : public testing::TestWithParam<DiskChangeCase> {};

// Something else changed the file after Open: Save asks before it writes
// over it. No leaves both files as they were and the document unsaved; Yes
// writes it. A file only touched, written over with what it held, or gone,
// loses nothing: Save asks nothing.
TEST_P(SaveOverAChangedFile, AsksAndNoLeavesBothFilesAsTheyWere)
{
    const DiskChangeCase& c = GetParam();
    const std::string dir = MakeTempDir("changed");
    const std::string path = CopyFixture("example.hlv", dir);
    const std::string other = CopyFixture("one_step_each.hlv", dir, "other.hlv");
    MainFrame* frame = OpenMainFrame();
    OpenProject(frame, path);
    ClickCheckBox(RowAccess::Fade(NormalRows(frame)[0]));
    c.change(path, other);
    const std::vector<std::string> entries = Entries(dir);
    const std::string atPath = Exists(path) ? ReadFile(path) : "";
    const std::string atOther = ReadFile(other);

    if (!c.asks) {
        ChooseMenu(frame, wxT("&File"), wxT("&Save"));
        EXPECT_FALSE(TitleHasStar(frame));
        EXPECT_EQ(ReadFile(path), ProjectBytesOf(frame));
        return;
    }
    wxTEST_DIALOG(ChooseMenu(frame, wxT("&File"), wxT("&Save")), ChangedOnDisk(path, wxID_NO));
    EXPECT_TRUE(TitleHasStar(frame));
    EXPECT_EQ(ReadFile(path), atPath);
    EXPECT_EQ(ReadFile(other), atOther);
    EXPECT_EQ(Entries(dir), entries);

    // Nothing was written since: asked again, and Yes writes over it.
    wxTEST_DIALOG(ChooseMenu(frame, wxT("&File"), wxT("&Save")), ChangedOnDisk(path, wxID_YES));
    EXPECT_FALSE(TitleHasStar(frame));
    EXPECT_EQ(ReadFile(path), ProjectBytesOf(frame));

    // What the save wrote is what the next Save compares with: nothing to
    // ask until the file changes again.
    Click(FrameAccess::AddSwitched(frame));
    ChooseMenu(frame, wxT("&File"), wxT("&Save"));
    EXPECT_EQ(ReadFile(path), ProjectBytesOf(frame));
    Click(FrameAccess::AddSwitched(frame));
    WriteFile(path, Fixture("any_order.hlv"));
    wxTEST_DIALOG(ChooseMenu(frame, wxT("&File"), wxT("&Save")), ChangedOnDisk(path, wxID_NO));
    EXPECT_EQ(ReadFile(path), Fixture("any_order.hlv"));
}

INSTANTIATE_TEST_SUITE_P(Changes, SaveOverAChangedFile,
                         testing::Values(DiskChangeCase{"RewrittenByAnotherProgram",
                                                        [](const std::string& path, const std::string&) {
                                                            WriteFile(path, Fixture("any_order.hlv"));
                                                        },
                                                        true},
                                         DiskChangeCase{"ReplacedByRename",
                                                        [](const std::string& path, const std::string&) {
                                                            WriteFile(path + ".new", Fixture("any_order.hlv"));
                                                            ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
                                                        },
                                                        true},
                                         // Yes would write the other file: the link is followed.
                                         DiskChangeCase{"NowALinkToAnotherFile",
                                                        [](const std::string& path, const std::string&) {
                                                            ASSERT_EQ(unlink(path.c_str()), 0);
                                                            ASSERT_EQ(symlink("other.hlv", path.c_str()), 0);
                                                        },
                                                        true},
                                         DiskChangeCase{"WrittenOverWithWhatItHeld",
                                                        [](const std::string& path, const std::string&) {
                                                            const std::string bytes = ReadFile(path);
                                                            WriteFile(path + ".new", bytes);
                                                            ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
                                                        },
                                                        false},
                                         DiskChangeCase{"Removed",
                                                        [](const std::string& path, const std::string&) {
                                                            ASSERT_EQ(unlink(path.c_str()), 0);
                                                        },
                                                        false}),
                         [](const testing::TestParamInfo<DiskChangeCase>& p) { return std::string(p.param.name); });

// The prompt before closing goes on only after a save: No to writing over
// the changed file keeps the window open with its "*".
TEST(SaveOverAChangedFile, NoKeepsTheWindowOpenOnClose)
{
    const std::string dir = MakeTempDir("changed-close");
    const std::string path = CopyFixture("example.hlv", dir);
    MainFrame* frame = OpenMainFrame();
    OpenProject(frame, path);
    Click(FrameAccess::AddNormal(frame));
    WriteFile(path, Fixture("any_order.hlv"));
    wxTEST_DIALOG(frame->Close(), SaveBeforeExiting(wxID_YES), ChangedOnDisk(path, wxID_NO));
    PumpFor(50);
    ASSERT_TRUE(IsAlive(frame));
    EXPECT_TRUE(TitleHasStar(frame));
    EXPECT_EQ(ReadFile(path), Fixture("any_order.hlv"));
}

// ---------------------------------------------------------------------------
// Saves that fail: reported, the "*" stays, the old file is untouched

TEST(SaveFailure, IsReportedAndTheNextSaveTriesTheSamePath)
{
    const std::string dir = MakeTempDir("fail");
    const std::string target = UnwritablePath(dir, "show.hlv");
    MainFrame* frame = OpenMainFrame();
    Click(FrameAccess::AddNormal(frame));
    wxTEST_DIALOG(ChooseMenu(frame, wxT("&File"), wxT("&Save")), SaveDialog(dir + "/show"), SaveError(target));
    EXPECT_TRUE(TitleHasStar(frame));
    // The name was kept although the write failed: no dialog this time.
    wxTEST_DIALOG(ChooseMenu(frame, wxT("&File"), wxT("&Save")), SaveError(target));
    EXPECT_TRUE(TitleHasStar(frame));
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"show.hlv"}));
    EXPECT_TRUE(Entries(target).empty());
}

// The chooser can confirm a place that has no local path (a remote location
// without a mount); nothing is then written, least of all in the working
// folder, and the document keeps its file and its "*".
TEST(SaveFailure, AChoiceWithoutALocalPathWritesNothing)
{
    const std::string dir = MakeTempDir("nopath");
    const std::string path = CopyFixture("example.hlv", dir);
    const WorkingFolder inDir(dir);
    MainFrame* frame = OpenMainFrame();
    OpenProject(frame, path);
    ClickCheckBox(RowAccess::Fade(NormalRows(frame)[0]));

    wxTEST_DIALOG(ChooseMenu(frame, wxT("&File"), wxT("Save &As")),
                  ExpectFileDialog(FileAnswer(Chooser::Save, "", wxID_OK, "example.hlv")), SaveError("example.hlv"));
    EXPECT_TRUE(TitleHasStar(frame));
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"example.hlv"}));
    EXPECT_EQ(ReadFile(path), Fixture("example.hlv"));
    // The opened file is still the target of Save.
    ChooseMenu(frame, wxT("&File"), wxT("&Save"));
    EXPECT_FALSE(TitleHasStar(frame));
    EXPECT_NE(ReadFile(path), Fixture("example.hlv"));

    wxTEST_DIALOG(ChooseMenu(frame, wxT("&File"), wxT("&Open")), ExpectFileDialog(FileAnswer(Chooser::Open, "")),
                  OpenError("Unable to load file. Please verify the file is a halvet RGB file and the path is "
                            "valid.\n\nThe chosen place has no local file path."));
    ExpectEmptyAndClean(frame);
    ExpectSaveAsksForName(frame);
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"example.hlv"}));
}

// Any other failure on the way is told with its own text, and the document
// stays open with its "*".
TEST(SaveFailure, AnExceptionOnTheWayIsToldWithItsText)
{
    const std::string dir = MakeTempDir("exception");
    const std::string path = CopyFixture("example.hlv", dir);
    MainFrame* frame = OpenMainFrame();
    OpenProject(frame, path);
    for (int i = 0; i < 40; ++i) {
        Click(FrameAccess::AddNormal(frame));
    }
    allocation_failure::FailFirstOfAtLeast(1024, "the test's own failure");
    wxTEST_DIALOG(ChooseMenu(frame, wxT("&File"), wxT("&Save")),
                  SaveErrorSaying(path, "internal error: the test's own failure"));
    EXPECT_TRUE(allocation_failure::Disarm()) << "nothing failed";
    EXPECT_TRUE(TitleHasStar(frame));
    EXPECT_EQ(ReadFile(path), Fixture("example.hlv"));
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"example.hlv"}));
}

class SaveOutOfSpace : public testing::TestWithParam<SaveWayCase> {};

// A write that stops part-way, by a replacement or in place: the box, the
// "*" stays, and every name of the file keeps the old content.
TEST_P(SaveOutOfSpace, KeepsTheOldFile)
{
    const SaveWayCase& c = GetParam();
    const std::string dir = MakeTempDir("full");
    const std::string path = CopyFixture("example.hlv", dir);
    if (c.hardLink) {
        ASSERT_EQ(link(path.c_str(), (dir + "/second.hlv").c_str()), 0);
    }
    const std::vector<std::string> entries = Entries(dir);
    MainFrame* frame = OpenMainFrame();
    OpenProject(frame, path);
    for (int i = 0; i < 40; ++i) {
        Click(FrameAccess::AddNormal(frame));
    }
    // The limit stops the write part-way.
    constexpr rlim_t kLimit = 1024;
    ASSERT_GT(ProjectBytesOf(frame).size(), std::size_t(kLimit));
    {
        const FileSizeLimit full(kLimit);
        wxTEST_DIALOG(ChooseMenu(frame, wxT("&File"), wxT("&Save")),
                      SaveErrorSaying(path, "cannot write the data: File too large"));
    }
    EXPECT_TRUE(TitleHasStar(frame));
    for (const std::string& name : entries) {
        EXPECT_EQ(ReadFile(dir + "/" + name), Fixture("example.hlv")) << name;
    }
    EXPECT_EQ(Entries(dir), entries);

    // Once there is room again, the same Save goes through.
    ChooseMenu(frame, wxT("&File"), wxT("&Save"));
    EXPECT_FALSE(TitleHasStar(frame));
    for (const std::string& name : entries) {
        EXPECT_EQ(ReadFile(dir + "/" + name), ProjectBytesOf(frame)) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, SaveOutOfSpace, testing::ValuesIn(SaveWays()), SaveWayName);

enum class SaveCommand { Save, SaveAs, ClosePrompt };

struct MemoryCase {
    const char* name;
    SaveCommand command;
};

void PrintTo(const MemoryCase& c, std::ostream* os)
{
    *os << c.name;
}

class SaveOutOfMemory : public testing::TestWithParam<MemoryCase> {};

// Memory runs out while the file's bytes are put together (the first
// allocation of a kilobyte or more fails, as it would when memory is
// short): "Save file error" says so, the editor stays open with the
// document and its "*", and the file keeps its content. (Every allocation
// of the save code itself failing in turn, on each way, is
// SaveOutOfMemory in save_faults_test.cpp.)
TEST_P(SaveOutOfMemory, SaysSoAndKeepsTheDocument)
{
    const MemoryCase& c = GetParam();
    const std::string dir = MakeTempDir("memory");
    const std::string path = CopyFixture("example.hlv", dir);
    const std::vector<std::string> entries = Entries(dir);
    MainFrame* frame = OpenMainFrame();
    OpenProject(frame, path);
    for (int i = 0; i < 40; ++i) {
        Click(FrameAccess::AddNormal(frame));
    }
    const std::vector<std::string> steps = Steps(FrameAccess::ListNormal(frame));
    constexpr std::size_t kShort = 1024;
    const auto memoryRunsShort = [] { allocation_failure::FailFirstOfAtLeast(kShort); };
    const ExpectMessage error = SaveErrorSaying(path, "out of memory");

    switch (c.command) {
        case SaveCommand::Save:
            memoryRunsShort();
            wxTEST_DIALOG(ChooseMenu(frame, wxT("&File"), wxT("&Save")), error);
            break;
        case SaveCommand::SaveAs: {
            FileAnswer answer(Chooser::Save, path, wxID_OK, "example.hlv");
            answer.whileShown = memoryRunsShort;
            wxTEST_DIALOG(ChooseMenu(frame, wxT("&File"), wxT("Save &As")), ExpectFileDialog(answer),
                          ReplaceFile(path, wxID_YES), error);
            break;
        }
        case SaveCommand::ClosePrompt:
            wxTEST_DIALOG(
                frame->Close(),
                ExpectMessage(MessageAnswer{
                    "Save before exiting?", {}, "Save Program?", wxYES_NO | wxCANCEL, wxID_YES, memoryRunsShort}),
                error);
            break;
    }
    EXPECT_TRUE(allocation_failure::Disarm()) << "no allocation failed";
    PumpFor(50);
    ASSERT_TRUE(IsAlive(frame));
    EXPECT_TRUE(TitleHasStar(frame));
    EXPECT_EQ(Steps(FrameAccess::ListNormal(frame)), steps);
    for (const std::string& name : entries) {
        EXPECT_EQ(ReadFile(dir + "/" + name), Fixture("example.hlv")) << name;
    }
    EXPECT_EQ(Entries(dir), entries);

    // With memory again, the same save goes through.
    ChooseMenu(frame, wxT("&File"), wxT("&Save"));
    EXPECT_FALSE(TitleHasStar(frame));
    EXPECT_EQ(ReadFile(path), ProjectBytesOf(frame));
}

INSTANTIATE_TEST_SUITE_P(Commands, SaveOutOfMemory,
                         testing::Values(MemoryCase{"Save", SaveCommand::Save},
                                         MemoryCase{"SaveAs", SaveCommand::SaveAs},
                                         MemoryCase{"ClosePrompt", SaveCommand::ClosePrompt}),
                         [](const testing::TestParamInfo<MemoryCase>& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------
// Closing: Exit, the Exit button and the close box

enum class CloseRequest { CloseBox, ExitButton, ExitMenu };

void RequestClose(MainFrame* frame, CloseRequest request)
{
    switch (request) {
        case CloseRequest::CloseBox:
            frame->Close();
            break;
        case CloseRequest::ExitButton:
            Click(FrameAccess::Exit(frame));
            break;
        case CloseRequest::ExitMenu:
            ChooseMenu(frame, wxT("&File"), wxT("E&xit"));
            break;
    }
}

struct ClosePromptCase {
    const char* name;
    CloseRequest request;
    bool hasFile;  // the document was opened, so Save has a path
    int answer;    // 0: no question expected
    SaveStep save;
    bool closes;
};

void PrintTo(const ClosePromptCase& c, std::ostream* os)
{
    *os << c.name;
}

class ClosePrompt : public testing::TestWithParam<ClosePromptCase> {};

TEST_P(ClosePrompt, StoresGeometryThenAsksThenCloses)
{
    const ClosePromptCase& c = GetParam();
    WriteConfig("");
    const std::string dir = MakeTempDir("close");
    const std::string path = CopyFixture("example.hlv", dir);
    MainFrame* frame = OpenMainFrame();
    if (c.hasFile) {
        OpenProject(frame, path);
    }
    if (c.answer != 0) {
        Click(FrameAccess::AddSwitched(frame));
    }
    frame->SetSize(60, 70, 520, 430);
    Pump();
    const wxSize size = frame->GetSize();
    const wxPoint pos = frame->GetPosition();
    const std::string newPath = dir + "/new.hlv";

    switch (c.save) {
        case SaveStep::None:
            if (c.answer == 0) {
                RequestClose(frame, c.request);
            } else {
                wxTEST_DIALOG(RequestClose(frame, c.request), SaveBeforeExiting(c.answer));
            }
            break;
        case SaveStep::Saved:
            if (c.hasFile) {
                wxTEST_DIALOG(RequestClose(frame, c.request), SaveBeforeExiting(c.answer));
            } else {
                wxTEST_DIALOG(RequestClose(frame, c.request), SaveBeforeExiting(c.answer), SaveDialog(dir + "/new"));
            }
            break;
        case SaveStep::Cancelled:
            wxTEST_DIALOG(RequestClose(frame, c.request), SaveBeforeExiting(c.answer), CancelDialog(Chooser::Save));
            break;
        case SaveStep::Failed: {
            const std::string target = UnwritablePath(dir, "new.hlv");
            wxTEST_DIALOG(RequestClose(frame, c.request), SaveBeforeExiting(c.answer), SaveDialog(dir + "/new"),
                          SaveError(target));
            break;
        }
    }

    if (c.closes) {
        EXPECT_TRUE(PumpUntil([frame] { return !IsAlive(frame); }));
    } else {
        PumpFor(50);
        ASSERT_TRUE(IsAlive(frame));
        EXPECT_TRUE(TitleHasStar(frame));
    }

    // Stored first, whatever the answer.
    const std::string stored = ReadConfig();
    EXPECT_NE(stored.find("Width=" + std::to_string(size.GetWidth())), std::string::npos) << stored;
    EXPECT_NE(stored.find("Height=" + std::to_string(size.GetHeight())), std::string::npos) << stored;
    EXPECT_NE(stored.find("PosX=" + std::to_string(pos.x)), std::string::npos) << stored;
    EXPECT_NE(stored.find("PosY=" + std::to_string(pos.y)), std::string::npos) << stored;

    const bool savedToFile = c.save == SaveStep::Saved && c.hasFile;
    EXPECT_EQ(ReadFile(path).find("<Input>") != std::string::npos, savedToFile);
    if (c.save != SaveStep::Failed) {
        EXPECT_EQ(Exists(newPath), c.save == SaveStep::Saved && !c.hasFile);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ClosePrompt,
    testing::Values(
        ClosePromptCase{"NoChangeNoQuestion", CloseRequest::CloseBox, true, 0, SaveStep::None, true},
        ClosePromptCase{"YesSavesToTheCurrentFile", CloseRequest::CloseBox, true, wxID_YES, SaveStep::Saved, true},
        ClosePromptCase{"YesAsksForAName", CloseRequest::ExitMenu, false, wxID_YES, SaveStep::Saved, true},
        ClosePromptCase{"YesButSaveCancelled", CloseRequest::CloseBox, false, wxID_YES, SaveStep::Cancelled, false},
        ClosePromptCase{"YesButSaveFailed", CloseRequest::ExitButton, false, wxID_YES, SaveStep::Failed, false},
        ClosePromptCase{"NoClosesWithoutSaving", CloseRequest::ExitButton, true, wxID_NO, SaveStep::None, true},
        ClosePromptCase{"CancelOnCloseBox", CloseRequest::CloseBox, true, wxID_CANCEL, SaveStep::None, false},
        ClosePromptCase{"CancelOnExitButton", CloseRequest::ExitButton, true, wxID_CANCEL, SaveStep::None, false},
        ClosePromptCase{"CancelOnExitMenu", CloseRequest::ExitMenu, true, wxID_CANCEL, SaveStep::None, false}),
    [](const testing::TestParamInfo<ClosePromptCase>& p) { return std::string(p.param.name); });

TEST(Close, AfterDeletingEveryStepAsksNothing)
{
    MainFrame* frame = OpenMainFrame();
    OpenProject(frame, CopyFixture("example.hlv", MakeTempDir("deleted")));
    for (ColorPanel* row : NormalRows(frame)) {
        Click(RowAccess::Delete(row));
        Pump();
    }
    ASSERT_TRUE(PumpUntil([frame] { return NormalRows(frame).empty(); }));
    frame->Close();
    EXPECT_TRUE(PumpUntil([frame] { return !IsAlive(frame); }));
}

struct ForcedCloseCase {
    const char* name;
    bool hasFile;   // the document was opened, so Save has a path
    bool modified;  // there are unsaved changes
    int answer;     // at "Save before exiting?"
    SaveStep save;  // what the save that Yes starts meets
    bool kept;      // the changes go to a file of their own
};

void PrintTo(const ForcedCloseCase& c, std::ostream* os)
{
    *os << c.name;
}

class ForcedClose : public testing::TestWithParam<ForcedCloseCase> {};

// A close that cannot be refused (the session ends) closes the window
// whatever is answered. "Save before exiting?" has Yes and No only; No
// gives the changes up, a save that went through keeps them in the file,
// and otherwise (the save failed or was cancelled, or the box was closed)
// they are kept in a file of their own, which a note names.
TEST_P(ForcedClose, ClosesWhateverIsAnsweredAndLosesNothingUnasked)
{
    const ForcedCloseCase& c = GetParam();
    const std::string dir = MakeTempDir("forced");
    const std::string path = CopyFixture("example.hlv", dir);
    const std::string kept = Home() + "/.local/state/halvet/unsaved.hlv";
    std::remove(kept.c_str());
    MainFrame* frame = OpenMainFrame();
    if (c.hasFile) {
        OpenProject(frame, path);
    }
    if (c.modified) {
        Click(FrameAccess::AddSwitched(frame));
    }
    const std::string bytes = ProjectBytesOf(frame);

    switch (c.save) {
        case SaveStep::None:
            if (!c.modified) {
                frame->Close(true);
            } else if (c.kept) {
                wxTEST_DIALOG(frame->Close(true), SaveBeforeForcedExit(c.answer), UnsavedChangesKept(kept));
            } else {
                wxTEST_DIALOG(frame->Close(true), SaveBeforeForcedExit(c.answer));
            }
            break;
        case SaveStep::Saved:
            wxTEST_DIALOG(frame->Close(true), SaveBeforeForcedExit(c.answer));
            break;
        case SaveStep::Cancelled:
            wxTEST_DIALOG(frame->Close(true), SaveBeforeForcedExit(c.answer), CancelDialog(Chooser::Save),
                          UnsavedChangesKept(kept));
            break;
        case SaveStep::Failed: {
            const std::string target = UnwritablePath(dir, "new.hlv");
            wxTEST_DIALOG(frame->Close(true), SaveBeforeForcedExit(c.answer), SaveDialog(dir + "/new"),
                          SaveError(target), UnsavedChangesKept(kept));
            break;
        }
    }
    EXPECT_TRUE(PumpUntil([frame] { return !IsAlive(frame); }));
    EXPECT_EQ(Exists(kept), c.kept);
    if (c.kept) {
        EXPECT_EQ(ReadFile(kept), bytes);
    }
    if (c.modified) {
        EXPECT_EQ(ReadFile(path) == bytes, c.save == SaveStep::Saved);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ForcedClose,
    testing::Values(ForcedCloseCase{"NoChangeNoQuestion", true, false, 0, SaveStep::None, false},
                    ForcedCloseCase{"NoGivesTheChangesUp", true, true, wxID_NO, SaveStep::None, false},
                    ForcedCloseCase{"YesSavesToTheCurrentFile", true, true, wxID_YES, SaveStep::Saved, false},
                    ForcedCloseCase{"BoxClosedKeepsTheChanges", true, true, wxID_CANCEL, SaveStep::None, true},
                    ForcedCloseCase{"YesButSaveCancelledKeepsThem", false, true, wxID_YES, SaveStep::Cancelled, true},
                    ForcedCloseCase{"YesButSaveFailedKeepsThem", false, true, wxID_YES, SaveStep::Failed, true}),
    [](const testing::TestParamInfo<ForcedCloseCase>& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------
// Paths with characters outside ASCII

const char* EnvironmentValue(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "(unset)";
}

TEST(Paths, NonAsciiNamesOpenAndSaveTheRightFile)
{
    // Read by PathsUnderLocale; the toolkit has set G_FILENAME_ENCODING to
    // the encoding it chose for file names.
    std::printf("environment: LANG=%s LC_ALL=%s G_FILENAME_ENCODING=%s\n", EnvironmentValue("LANG"),
                EnvironmentValue("LC_ALL"), EnvironmentValue("G_FILENAME_ENCODING"));
    const std::string dir = MakeTempDir("x y");
    const std::string name = "Farbfolge \xC3\xBC \xF0\x9F\x8E\xA8.hlv";  // "Farbfolge ü 🎨.hlv"
    const std::string path = CopyFixture("example.hlv", dir, name);
    MainFrame* frame = OpenMainFrame();
    OpenProject(frame, path);
    ASSERT_EQ(Steps(FrameAccess::ListNormal(frame)).size(), 2u);

    ClickCheckBox(RowAccess::Fade(NormalRows(frame)[0]));
    ChooseMenu(frame, wxT("&File"), wxT("&Save"));
    EXPECT_NE(ReadFile(path).find("ms=\"1500\" rgb=\"#CD1313\" fade=\"0\""), std::string::npos);

    const std::string second = "Zweite \xC3\xBC \xF0\x9F\x8E\xA8";
    wxTEST_DIALOG(ChooseMenu(frame, wxT("&File"), wxT("Save &As")), SaveDialog(dir + "/" + second, name));
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{name, second + ".hlv"}));
    EXPECT_EQ(ReadFile(dir + "/" + second + ".hlv"), ReadFile(path));
}

// A name that is no UTF-8 (Latin-1, as on an old stick) opens and saves as
// the bytes the file system holds; the window shows it readably.
TEST(Paths, Latin1NamesOpenAndSaveAndShowReadably)
{
    const std::string dir = MakeTempDir("latin1");
    const std::string name = "Farbfolge_\xFC.hlv";  // "Farbfolge_ü.hlv" in Latin-1
    const std::string path = CopyFixture("example.hlv", dir, name);
    MainFrame* frame = OpenMainFrame();
    OpenProject(frame, path);
    ASSERT_EQ(Steps(FrameAccess::ListNormal(frame)).size(), 2u);
    ClickCheckBox(RowAccess::Fade(NormalRows(frame)[0]));
    ChooseMenu(frame, wxT("&File"), wxT("&Save"));
    EXPECT_FALSE(TitleHasStar(frame));
    EXPECT_EQ(ReadFile(path), ProjectBytesOf(frame));
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{name}));

    // Into a folder of a Latin-1 name; the dialog offers the name readably.
    const std::string folder = dir + "/M\xFCller";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    wxTEST_DIALOG(ChooseMenu(frame, wxT("&File"), wxT("Save &As")),
                  SaveDialog(folder + "/Kopie", "Farbfolge_\xC3\xBC.hlv"));
    EXPECT_EQ(Entries(folder), (std::vector<std::string>{"Kopie.hlv"}));
    EXPECT_EQ(ReadFile(folder + "/Kopie.hlv"), ReadFile(path));

    // The boxes name such paths readably.
    ASSERT_EQ(mkdir((folder + "/blocked.hlv").c_str(), 0755), 0);
    Click(FrameAccess::AddSwitched(frame));
    wxTEST_DIALOG(ChooseMenu(frame, wxT("&File"), wxT("Save &As")), SaveDialog(folder + "/blocked", "Kopie"),
                  SaveErrorSaying(ReadablePath(folder) + "/blocked.hlv", "the path names a folder: Is a directory"));
    const std::string broken = CopyFixture("truncated.hlv", dir, "kaputt_\xE9.hlv");
    wxTEST_DIALOG(ChooseMenu(frame, wxT("&File"), wxT("&Open")), SaveBeforeOpening(wxID_NO), OpenDialog(broken),
                  OpenErrorCheckTheFile(ReadablePath(broken), "not a Halvet RGB project file"));
}

struct LocaleCase {
    const char* name;
    std::vector<std::string> set;
    const char* seen;  // what the child reports of its environment
};

void PrintTo(const LocaleCase& c, std::ostream* os)
{
    *os << c.name;
}

class PathsUnderLocale : public testing::TestWithParam<LocaleCase> {};

// The toolkit picks its file-name encoding when it starts, from the locale
// of the environment: a child process starts it afresh.
TEST_P(PathsUnderLocale, NonAsciiNamesOpenAndSaveTheRightFile)
{
    std::string output;
    EXPECT_TRUE(RunThisTestAgain("Paths.NonAsciiNamesOpenAndSaveTheRightFile", GetParam().set,
                                 {"LANG", "LANGUAGE", "LC_ALL", "LC_CTYPE", "G_FILENAME_ENCODING"}, output))
        << output;
    EXPECT_NE(output.find(GetParam().seen), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(
    Environment, PathsUnderLocale,
    testing::Values(LocaleCase{"NoLocaleSet", {}, "LANG=(unset) LC_ALL=(unset) G_FILENAME_ENCODING=UTF-8"},
                    LocaleCase{"CLocale", {"LC_ALL=C"}, "LANG=(unset) LC_ALL=C G_FILENAME_ENCODING=UTF-8"},
                    LocaleCase{
                        "Utf8Locale", {"LANG=C.UTF-8"}, "LANG=C.UTF-8 LC_ALL=(unset) G_FILENAME_ENCODING=UTF-8"}),
    [](const testing::TestParamInfo<LocaleCase>& p) { return std::string(p.param.name); });
