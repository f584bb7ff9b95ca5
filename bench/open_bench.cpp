// How long File > Open takes in the real main window for a project of 1,000
// steps (500 in each sequence): from the file dialog's answer to the end of
// the editor's update (rows built, gauge set, layout done). Also printed: the
// time to read and parse the file alone, the time until the pending events
// after the open have run, the time the next Open takes to empty such a
// document (before its dialog shows), and the process's peak memory.
// The goal for the open itself is under 1.5 s.
//
//   bench_open [REPEATS] [STEPS_PER_SEQUENCE]   (needs an X server; bench/open.sh starts Xvfb)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <wx/filedlg.h>
#include <wx/sizer.h>
#include <wx/testing.h>

#include "driver/access.h"
#include "driver/driver.h"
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

std::string WriteProject(const std::string& dir, std::size_t perSequence)
{
    std::vector<ColorStep> normal;
    std::vector<ColorStep> switched;
    for (std::size_t i = 0; i < perSequence; ++i) {
        normal.push_back(ColorStep{std::uint32_t(100 + i * 10), i % 2 == 0, std::uint8_t(i), std::uint8_t(i * 3),
                                   std::uint8_t(255 - i)});
        switched.push_back(ColorStep{std::uint32_t(5000 + i), i % 3 == 0, std::uint8_t(i * 7), std::uint8_t(40),
                                     std::uint8_t(i * 11)});
    }
    const std::string path = dir + "/large.hlv";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << SerializeProject(normal, switched);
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

void PrintRow(const char* what, const std::vector<double>& ms)
{
    if (ms.empty()) {
        return;
    }
    std::printf("%-44s median %8.1f ms   min %8.1f   max %8.1f   runs:", what, Median(ms),
                *std::min_element(ms.begin(), ms.end()), *std::max_element(ms.begin(), ms.end()));
    for (const double one : ms) {
        std::printf(" %.0f", one);
    }
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv)
{
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::size_t perSequence = argc > 2 ? std::size_t(std::max(1, std::atoi(argv[2]))) : 500;
    Toolkit toolkit(argc, argv, "halvet-bench");
    if (!toolkit.Started()) {
        return 1;
    }
    const std::string path = WriteProject(MakeTempDir("open"), perSequence);

    MainFrame* frame = OpenMainFrame();
    const double baseMiB = PeakMiB();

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

    std::vector<double> reset;
    std::vector<double> open;
    std::vector<double> settle;
    // One run more than asked: the first empties an empty document, so its
    // reset time is left out.
    for (int run = 0; run <= repeats && ProblemCount() == 0; ++run) {
        const Clock::time_point command = Clock::now();
        wxTEST_DIALOG(ChooseMenu(frame, wxT("&File"), wxT("&Open")), AnswerOpen(path));
        const Clock::time_point opened = Clock::now();
        Pump();
        const Clock::time_point settled = Clock::now();

        const std::size_t normal = FrameAccess::ListNormal(frame)->GetItemCount() - 1;
        const std::size_t switched = FrameAccess::ListSwitched(frame)->GetItemCount() - 1;
        if (normal != perSequence || switched != perSequence) {
            ReportProblem("opened " + std::to_string(normal) + " + " + std::to_string(switched) + " steps, expected " +
                          std::to_string(perSequence) + " + " + std::to_string(perSequence));
        }
        if (run > 0) {
            reset.push_back(Ms(g_dialogShown - command));
        }
        if (run < repeats) {
            open.push_back(Ms(opened - g_answered));
            settle.push_back(Ms(settled - opened));
        }
    }

    if (ProblemCount() == 0) {
        std::printf("Open of %zu steps (%zu in each sequence), %d runs, file %ju bytes\n", 2 * perSequence, perSequence,
                    repeats, std::uintmax_t(std::filesystem::file_size(path)));
        PrintRow("read and parse the file alone", parse);
        PrintRow("open: dialog answer -> editor updated", open);
        PrintRow("pending events after the open", settle);
        PrintRow("next Open: empty this document (pre-dialog)", reset);
        std::printf("goal for the open: under 1500 ms -> %s\n", Median(open) < 1500.0 ? "met" : "NOT met");
        std::printf("peak memory (ru_maxrss): %.1f MiB (%.1f MiB with the empty window shown)\n", PeakMiB(), baseMiB);
    }

    return ProblemCount() == 0 ? 0 : 1;
}
