// How long File > Open takes in the real main window, beside a floor measured
// in the same run: the same number of rows of the same five bare GTK
// controls (an image button, an entry, a check button, a colour button and
// an image button) created in a plain GTK window of two scrolled lists.
// Both are timed until the rows are built, laid out and the pending events
// have run; each run alternates the two. The goal: Open within 1.5 times the
// floor.
//
// An Open longer than half a second goes on in its progress dialog, which
// is let run to its end as its own modal loop would.
//
// Also printed: the open alone (dialog answer to the end of the command),
// reading and parsing the file alone, the time the next Open takes to empty
// such a document (before its dialog shows) beside the floor's destruction of
// its rows, File > Exit with the document open (the command until the window
// is gone; the goal: at most 1 s) after one Open and after all the runs, the
// resident memory the rows take in the editor and in the floor (each the
// first time: run one count a process, as bench/open.sh does, for figures
// that mean anything), and the process's peak memory. A file of more steps
// than the editor opens is timed until its "Open file error" shows.
//
//   bench_open [REPEATS] [STEPS|max...]   (needs an X server; bench/open.sh starts Xvfb)
//   default: 5 runs of 1,000 and 5,000 steps and of the most the editor
//   opens ("max"), half in each sequence
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtk/gtk.h>
#include <wx/evtloop.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/testing.h>

#include "driver/access.h"
#include "driver/driver.h"
#include "editor/step_rows.h"
#include "editor/step_time.h"
#include "project/open_progress_dialog.h"
#include "project/project_file.h"

using namespace driver;

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point g_dialogShown;
Clock::time_point g_answered;

// Answers the open dialog with the project, as a user's choice arrives; the
// chooser fills in its path from its own main loop, so an event loop runs
// meanwhile. The clock starts when the answer is handed back.
class AnswerOpen : public wxExpectModalBase<wxFileDialog> {
public:
    explicit AnswerOpen(std::string path) : m_path(std::move(path)) {}

protected:
    int OnInvoked(wxFileDialog* dialog) const override
    {
        g_dialogShown = Clock::now();
        dialog->SetPath(wxString::FromUTF8(m_path));
        if (!PumpUntil([dialog] { return !dialog->GetPath().empty(); }, 5000, std::chrono::microseconds(0))) {
            ReportProblem("the file dialog did not take the path " + m_path);
        }
        g_answered = Clock::now();
        return wxID_OK;
    }

private:
    std::string m_path;
};

// The steps of the benchmark's project, per sequence.
struct Project {
    std::vector<ColorStep> sequences[2];
};

Project MakeProject(std::size_t perSequence)
{
    Project project;
    for (std::size_t i = 0; i < perSequence; ++i) {
        project.sequences[0].push_back(ColorStep{std::uint32_t(100 + i * 10), i % 2 == 0, std::uint8_t(i),
                                                 std::uint8_t(i * 3), std::uint8_t(255 - i)});
        project.sequences[1].push_back(ColorStep{std::uint32_t(5000 + i), i % 3 == 0, std::uint8_t(i * 7),
                                                 std::uint8_t(40), std::uint8_t(i * 11)});
    }
    return project;
}

Clock::time_point g_refused;

// The refusal of a file of more steps than the editor opens.
class ExpectRefusal : public wxExpectModalBase<wxMessageDialog> {
protected:
    int OnInvoked(wxMessageDialog* dialog) const override
    {
        g_refused = Clock::now();
        if (dialog->GetTitle() != wxT("Open file error") ||
            !dialog->GetMessage().Contains(wxT("the editor opens at most"))) {
            ReportProblem("the Open was not refused for its steps: " + dialog->GetMessage().utf8_string());
        }
        return wxID_OK;
    }
};

// Lets the progress of a long Open run to its end, a part at a time with the
// user's events handled in between, the last part (the layout) too, as its
// own modal loop does. Optional: a short Open shows none.
class LetProgressRun : public wxExpectModalBase<OpenProgressDialog, LetProgressRun> {
protected:
    int OnInvoked(OpenProgressDialog* dialog) const override
    {
        bool done = false;
        while (!done) {
            done = dialog->BuildPart();
            wxEventLoopBase::GetActive()->YieldFor(wxEVT_CATEGORY_UI | wxEVT_CATEGORY_USER_INPUT);
        }
        return wxID_OK;
    }
};

std::string WriteProject(const std::string& dir, const Project& project)
{
    const std::string path = dir + "/steps-" + std::to_string(project.sequences[0].size() * 2) + ".hlv";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << SerializeProject(project.sequences[0], project.sequences[1]);
    return path;
}

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double PeakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

// The process's resident memory now, after the allocator has given back
// to the system what it can.
double ResidentMiB()
{
    malloc_trim(0);
    std::ifstream statm("/proc/self/statm");
    double pages = 0;
    double resident = 0;
    statm >> pages >> resident;
    return resident * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void PrintRow(const char* what, const std::vector<double>& ms)
{
    if (ms.empty()) {
        return;
    }
    std::printf("  %-46s median %8.1f ms   min %8.1f   max %8.1f\n", what, Median(ms),
                *std::min_element(ms.begin(), ms.end()), *std::max_element(ms.begin(), ms.end()));
}

// The floor: a plain GTK window with two scrolled lists, the editor's
// window size, whose rows hold the five controls and nothing else, in the
// states the editor's rows show for the same steps (a checked box draws a
// themed icon, which costs as much as the rest of a row).
class Floor {
public:
    Floor()
    {
        m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(m_window), 400, 450);
        GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        for (GtkWidget*& scrolled : m_scrolled) {
            scrolled = gtk_scrolled_window_new(nullptr, nullptr);
            gtk_box_pack_start(GTK_BOX(column), scrolled, TRUE, TRUE, 0);
        }
        gtk_container_add(GTK_CONTAINER(m_window), column);
        gtk_widget_show_all(m_window);
        PumpUntil([this] { return gtk_widget_get_mapped(m_window); });
        Pump();
        // The images of the two buttons, 16 x 16 as in the editor.
        m_image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 16, 16);
        gdk_pixbuf_fill(m_image, 0x000000FF);
    }
    ~Floor()
    {
        gtk_widget_destroy(m_window);
        g_object_unref(m_image);
    }

    // Builds the rows of each sequence and waits until they are laid out and
    // the pending events have run.
    double Build(const Project& project)
    {
        const Clock::time_point start = Clock::now();
        for (std::size_t i = 0; i < 2; ++i) {
            m_lists[i] = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
            for (const ColorStep& step : project.sequences[i]) {
                gtk_box_pack_start(GTK_BOX(m_lists[i]), Row(step), FALSE, FALSE, 0);
            }
            gtk_container_add(GTK_CONTAINER(m_scrolled[i]), m_lists[i]);
            gtk_widget_show_all(m_lists[i]);
        }
        Settle();
        return Ms(Clock::now() - start);
    }

    double Destroy()
    {
        const Clock::time_point start = Clock::now();
        for (GtkWidget* scrolled : m_scrolled) {
            gtk_container_remove(GTK_CONTAINER(scrolled), gtk_bin_get_child(GTK_BIN(scrolled)));
        }
        Settle();
        return Ms(Clock::now() - start);
    }

private:
    GtkWidget* Row(const ColorStep& step)
    {
        GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        gtk_box_pack_start(GTK_BOX(row), ImageButton(), FALSE, FALSE, 5);
        GtkWidget* entry = gtk_entry_new();
        gtk_entry_set_alignment(GTK_ENTRY(entry), 1.0);
        gtk_entry_set_text(GTK_ENTRY(entry), FormatStepTime(step.timeMs).c_str());
        gtk_box_pack_start(GTK_BOX(row), entry, FALSE, FALSE, 10);
        GtkWidget* fade = gtk_check_button_new();
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(fade), step.fade);
        gtk_box_pack_start(GTK_BOX(row), fade, FALSE, FALSE, 5);
        const GdkRGBA colour{step.red / 255.0, step.green / 255.0, step.blue / 255.0, 1};
        gtk_box_pack_start(GTK_BOX(row), gtk_color_button_new_with_rgba(&colour), TRUE, TRUE, 5);
        gtk_box_pack_start(GTK_BOX(row), ImageButton(), FALSE, FALSE, 5);
        return row;
    }

    GtkWidget* ImageButton()
    {
        GtkWidget* button = gtk_button_new();
        gtk_button_set_image(GTK_BUTTON(button), gtk_image_new_from_pixbuf(m_image));
        gtk_widget_set_size_request(button, 25, 25);
        return button;
    }

    static void Settle()
    {
        // GTK lays out on the frame clock: until nothing is pending.
        Pump();
        while (gtk_events_pending()) {
            gtk_main_iteration_do(FALSE);
        }
        Pump();
    }

    GtkWidget* m_window = nullptr;
    GtkWidget* m_scrolled[2] = {};
    GtkWidget* m_lists[2] = {};
    GdkPixbuf* m_image = nullptr;
};

// File > Exit with the document open and unchanged: no question, the
// geometry stored, the window and its rows gone.
double Exit(MainFrame* frame)
{
    const Clock::time_point command = Clock::now();
    ChooseMenu(frame, wxT("&File"), wxT("E&xit"));
    if (!PumpUntil([frame] { return !IsAlive(frame); }, 60000, std::chrono::microseconds(0))) {
        ReportProblem("Exit did not close the window within a minute");
    }
    return Ms(Clock::now() - command);
}

// Opens the file in a fresh window, then exits; the resident memory the
// rows took goes to `rowsMiB`.
double OpenThenExit(MainFrame* frame, const std::string& path, double& rowsMiB)
{
    const double before = ResidentMiB();
    wxTEST_DIALOG(ChooseMenu(frame, wxT("&File"), wxT("&Open")), AnswerOpen(path), LetProgressRun().Optional());
    Pump();
    rowsMiB = ResidentMiB() - before;
    return Exit(frame);
}

struct Figures {
    std::vector<double> floor;
    std::vector<double> floorDestroy;
    std::vector<double> open;
    std::vector<double> openAlone;
    std::vector<double> reset;
    std::vector<double> refused;
    double exitAfterOne = 0;
    double exit = 0;
    double editorRowsMiB = 0;
    double floorRowsMiB = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::vector<std::size_t> sizes;
    for (int i = 2; i < argc; ++i) {
        // "max": the most steps the editor opens.
        sizes.push_back(std::string(argv[i]) == "max" ? kMostStepRows : std::size_t(std::max(2, std::atoi(argv[i]))));
    }
    if (sizes.empty()) {
        sizes = {1000, 5000, kMostStepRows};
        std::sort(sizes.begin(), sizes.end());
        sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    }
    Toolkit toolkit(argc, argv, "halvet-bench");
    if (!toolkit.Started()) {
        return 1;
    }
    const std::string dir = MakeTempDir("open");

    for (const std::size_t steps : sizes) {
        const std::size_t perSequence = steps / 2;
        const Project generated = MakeProject(perSequence);
        const std::string path = WriteProject(dir, generated);

        // The file alone, through the same loader, for comparison.
        std::vector<double> parse;
        for (int run = 0; run < repeats; ++run) {
            const Clock::time_point start = Clock::now();
            std::ifstream in(path, std::ios::binary);
            const LoadedProject project = LoadProject(in);
            parse.push_back(Ms(Clock::now() - start));
            if (!project.ok || project.normal.size() != perSequence) {
                ReportProblem("the generated project does not load");
            }
        }

        Figures figures;
        MainFrame* frame = OpenMainFrame();
        if (perSequence * 2 > kMostStepRows) {
            for (int run = 0; run < repeats && ProblemCount() == 0; ++run) {
                wxTEST_DIALOG(ChooseMenu(frame, wxT("&File"), wxT("&Open")), AnswerOpen(path), ExpectRefusal());
                figures.refused.push_back(Ms(g_refused - g_answered));
                if (FrameAccess::ListNormal(frame)->GetItemCount() != 1) {
                    ReportProblem("a refused Open built rows");
                }
            }
            DestroyAllWindows();
            if (ProblemCount() != 0) {
                break;
            }
            std::printf(
                "%zu steps (%zu in each sequence), %d runs, file %ju bytes: more than the %zu the editor opens\n",
                steps, perSequence, repeats, std::uintmax_t(std::filesystem::file_size(path)), kMostStepRows);
            PrintRow("open: dialog answer -> \"Open file error\"", figures.refused);
            std::fflush(stdout);
            continue;
        }

        // Exit as a user meets it: the editor started, the file opened once.
        figures.exitAfterOne = OpenThenExit(frame, path, figures.editorRowsMiB);
        frame = OpenMainFrame();

        Floor floor;
        // One run more than asked: the first empties an empty document, so
        // its reset time is left out.
        for (int run = 0; run <= repeats && ProblemCount() == 0; ++run) {
            const Clock::time_point command = Clock::now();
            wxTEST_DIALOG(ChooseMenu(frame, wxT("&File"), wxT("&Open")), AnswerOpen(path), LetProgressRun().Optional());
            const Clock::time_point opened = Clock::now();
            Pump();
            const Clock::time_point settled = Clock::now();

            const std::size_t normal = FrameAccess::ListNormal(frame)->GetItemCount() - 1;
            const std::size_t switched = FrameAccess::ListSwitched(frame)->GetItemCount() - 1;
            if (normal != perSequence || switched != perSequence) {
                ReportProblem("opened " + std::to_string(normal) + " + " + std::to_string(switched) +
                              " steps, expected " + std::to_string(perSequence) + " + " + std::to_string(perSequence));
            }
            if (run > 0) {
                figures.reset.push_back(Ms(g_dialogShown - command));
            }
            if (run < repeats) {
                figures.open.push_back(Ms(settled - g_answered));
                figures.openAlone.push_back(Ms(opened - g_answered));
                const double floorBefore = ResidentMiB();
                figures.floor.push_back(floor.Build(generated));
                if (run == 0) {
                    figures.floorRowsMiB = ResidentMiB() - floorBefore;
                }
                figures.floorDestroy.push_back(floor.Destroy());
            }
        }
        // And after the rows were built and emptied again and again.
        figures.exit = Exit(frame);
        DestroyAllWindows();
        if (ProblemCount() != 0) {
            break;
        }

        std::printf("%zu steps (%zu in each sequence), %d runs, file %ju bytes\n", steps, perSequence, repeats,
                    std::uintmax_t(std::filesystem::file_size(path)));
        PrintRow("floor: bare GTK rows built and laid out", figures.floor);
        PrintRow("open: dialog answer -> rows laid out, idle", figures.open);
        PrintRow("  of which the Open command itself", figures.openAlone);
        PrintRow("read and parse the file alone", parse);
        PrintRow("floor: the rows destroyed", figures.floorDestroy);
        PrintRow("next Open: empty this document (pre-dialog)", figures.reset);
        const double worstExit = std::max(figures.exit, figures.exitAfterOne);
        std::printf("  %-46s %8.1f ms\n", "exit: File > Exit -> window gone, 1 Open", figures.exitAfterOne);
        std::printf("  %-46s %8.1f ms (goal: both at most 1000) -> %s\n", "  the same after the runs above",
                    figures.exit, worstExit <= 1000 ? "met" : "NOT met");
        const double ratio = Median(figures.open) / Median(figures.floor);
        std::printf("  open / floor: %.2f (goal: at most 1.5) -> %s\n", ratio, ratio <= 1.5 ? "met" : "NOT met");
        std::printf("  resident memory of the rows: editor %.1f MiB, floor %.1f MiB\n", figures.editorRowsMiB,
                    figures.floorRowsMiB);
        std::printf("  peak memory so far (ru_maxrss): %.1f MiB\n", PeakMiB());
        std::fflush(stdout);
    }
    return ProblemCount() == 0 ? 0 : 1;
}
