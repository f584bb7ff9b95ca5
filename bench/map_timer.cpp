// Times a program from its start until its first top-level window is mapped
// on the X server, then ends it. Prints one line per run with milliseconds.
//
//   bench_map_timer RUNS PROGRAM [ARGS...]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <X11/Xlib.h>

#include "common/x11_window.h"
#include "driver/child_process.h"

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s RUNS PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        driver::ChildProcess program(driver::ChildProcess::Options{{argv + 2, argv + argc}, {}, {}, {}});
        const bool mapped = program.Started() && WaitForXWindow(display, WindowQuery{"", program.Pid()}, 30000, 0.5);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (!mapped) {
            std::fprintf(stderr, "%s: no window within 30 s\n", argv[2]);
            return 1;
        }
        std::printf("%.1f\n", ms);
        std::fflush(stdout);
    }
    XCloseDisplay(display);
    return 0;
}
