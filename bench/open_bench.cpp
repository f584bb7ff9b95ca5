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

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/filedlg.h>
#include <wx/init.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/testing.h>

#include "app/main_frame.h"
#include "project/project_file.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Parts : MainFrame {
    static wxBoxSizer* ListNormal(MainFrame* f) { return f->*(&Parts::m_listNormal); }
    static wxBoxSizer* ListSwitched(MainFrame* f) { return f->*(&Parts::m_listSwitched); }
};

class BenchApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

bool g_failed = false;

void ReportAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg)
{
    std::fprintf(stderr, "toolkit assert at %s:%d in %s: %s %s\n", file.utf8_string().c_str(), line,
                 func.utf8_string().c_str(), cond.utf8_string().c_str(), msg.utf8_string().c_str());
    g_failed = true;
}

void Pump()
{
    while (wxTheApp->Pending()) {
        wxTheApp->Dispatch();
    }
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
}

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
        {
            wxGUIEventLoop loop;
            wxEventLoopActivator active(&loop);
            const auto end = Clock::now() + std::chrono::seconds(5);
            while (dialog->GetPath().empty() && Clock::now() < end) {
                Pump();
            }
        }
        if (dialog->GetPath().empty()) {
            std::fprintf(stderr, "the file dialog did not take the path %s\n", m_path.c_str());
            g_failed = true;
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
    setenv("GDK_BACKEND", "x11", 0);
    setenv("NO_AT_BRIDGE", "1", 0);

    std::string templ = (std::filesystem::temp_directory_path() / "halvet-open-bench-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = templ;
    const std::string path = WriteProject(dir, perSequence);

    wxApp::SetInstance(new BenchApp());
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "the toolkit could not start (is there an X server?)\n");
        return 1;
    }
    wxTheApp->CallOnInit();
    wxSetAssertHandler(ReportAssert);

    MainFrame* frame = new MainFrame();
    frame->Show(true);
    wxTheApp->SetTopWindow(frame);
    for (int i = 0; i < 50 && !frame->IsShownOnScreen(); ++i) {
        Pump();
        wxMilliSleep(5);
    }
    Pump();
    const double baseMiB = PeakMiB();
    const int openId = frame->GetMenuBar()->FindMenuItem(wxT("&File"), wxT("&Open"));

    // The file alone, through the same loader, for comparison.
    std::vector<double> parse;
    for (int run = 0; run < repeats; ++run) {
        const Clock::time_point start = Clock::now();
        std::ifstream in(path, std::ios::binary);
        const LoadedProject project = LoadProject(in);
        parse.push_back(Ms(Clock::now() - start));
        if (!project.ok || project.normal.size() != perSequence) {
            std::fprintf(stderr, "the generated project does not load\n");
            g_failed = true;
        }
    }

    std::vector<double> reset;
    std::vector<double> open;
    std::vector<double> settle;
    // One run more than asked: the first empties an empty document, so its
    // reset time is left out.
    for (int run = 0; run <= repeats && !g_failed; ++run) {
        wxCommandEvent event(wxEVT_MENU, openId);
        event.SetEventObject(frame);
        const Clock::time_point command = Clock::now();
        wxTEST_DIALOG(frame->HandleWindowEvent(event), AnswerOpen(path));
        const Clock::time_point opened = Clock::now();
        Pump();
        const Clock::time_point settled = Clock::now();

        const std::size_t normal = Parts::ListNormal(frame)->GetItemCount() - 1;
        const std::size_t switched = Parts::ListSwitched(frame)->GetItemCount() - 1;
        if (normal != perSequence || switched != perSequence) {
            std::fprintf(stderr, "opened %zu + %zu steps, expected %zu + %zu\n", normal, switched, perSequence,
                         perSequence);
            g_failed = true;
        }
        if (run > 0) {
            reset.push_back(Ms(g_dialogShown - command));
        }
        if (run < repeats) {
            open.push_back(Ms(opened - g_answered));
            settle.push_back(Ms(settled - opened));
        }
    }

    if (!g_failed) {
        std::printf("Open of %zu steps (%zu in each sequence), %d runs, file %ju bytes\n", 2 * perSequence, perSequence,
                    repeats, std::uintmax_t(std::filesystem::file_size(path)));
        PrintRow("read and parse the file alone", parse);
        PrintRow("open: dialog answer -> editor updated", open);
        PrintRow("pending events after the open", settle);
        PrintRow("next Open: empty this document (pre-dialog)", reset);
        std::printf("goal for the open: under 1500 ms -> %s\n", Median(open) < 1500.0 ? "met" : "NOT met");
        std::printf("peak memory (ru_maxrss): %.1f MiB (%.1f MiB with the empty window shown)\n", PeakMiB(), baseMiB);
    }

    frame->Destroy();
    for (int i = 0; i < 100 && !wxTopLevelWindows.empty(); ++i) {
        Pump();
    }
    wxEntryCleanup();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return g_failed ? 1 : 0;
}
