// Times a program from its start until its first top-level window is mapped
// on the X server, then ends it. Prints one line per run with milliseconds.
//
//   bench_map_timer RUNS PROGRAM [ARGS...]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// True when a viewable top-level window carries the process's pid.
bool IsMapped(Display* display, pid_t pid)
{
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Window root = DefaultRootWindow(display);
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    bool mapped = false;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) {
        return false;
    }
    for (unsigned i = 0; i < count && !mapped; ++i) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) == Success &&
            data) {
            const long windowPid = *reinterpret_cast<long*>(data);
            XFree(data);
            XWindowAttributes attributes;
            mapped = windowPid == pid && XGetWindowAttributes(display, children[i], &attributes) &&
                     attributes.map_state == IsViewable;
        }
    }
    if (children) {
        XFree(children);
    }
    return mapped;
}

}  // namespace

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
        const pid_t pid = fork();
        if (pid == 0) {
            execv(argv[2], argv + 2);
            _exit(127);
        }
        bool mapped = false;
        while (!mapped && std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
            mapped = IsMapped(display, pid);
            if (!mapped) {
                usleep(500);
            }
        }
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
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
