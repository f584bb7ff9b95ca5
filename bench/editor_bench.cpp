// How long one Add, one Move and one Delete take in the real main window,
// from the click to the end of the editor's update (layout included), with
// 20, 200 and 1,000 steps in the lists (half in each sequence).
//
//   bench_editor [REPEATS]     (needs an X server; bench/editor.sh starts Xvfb)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <wx/bmpbuttn.h>
#include <wx/sizer.h>

#include "driver/access.h"
#include "driver/driver.h"

using namespace driver;

namespace {

// Milliseconds of one click, handler and update included.
double TimeClick(wxWindow* button)
{
    const auto start = std::chrono::steady_clock::now();
    Click(button);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv)
{
    const int repeats = argc > 1 ? std::atoi(argv[1]) : 15;
    Toolkit toolkit(argc, argv, "halvet-bench");
    if (!toolkit.Started()) {
        return 1;
    }

    std::printf("steps   add ms  move ms  delete ms   (median of %d)\n", repeats);
    for (int steps : {20, 200, 1000}) {
        MainFrame* frame = OpenMainFrame();
        for (int i = 0; i < steps; ++i) {
            Click(i % 2 ? FrameAccess::AddSwitched(frame) : FrameAccess::AddNormal(frame));
        }
        Pump();
        std::vector<double> add;
        std::vector<double> move;
        std::vector<double> del;
        for (int r = 0; r < repeats; ++r) {
            add.push_back(TimeClick(FrameAccess::AddNormal(frame)));
            Pump();
            move.push_back(TimeClick(RowAccess::Move(NormalRows(frame).at(size_t(steps / 4)))));
            Pump();
            del.push_back(TimeClick(RowAccess::Delete(NormalRows(frame).at(size_t(steps / 4)))));
            Pump();
        }
        std::printf("%5d %8.2f %8.2f %10.2f\n", steps, Median(add), Median(move), Median(del));
        std::fflush(stdout);
        DestroyAllWindows();
    }
    return ProblemCount() == 0 ? 0 : 1;
}
