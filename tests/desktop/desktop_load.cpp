// The helpers of the desktop test bed: the other programs a desktop runs
// beside the editor. Each ends with the process that started it, whichever
// way that ends, so no helper outlives a test.
//
//   desktop_load frames X Y      a 640x480 window at X,Y whose picture is
//                                uploaded anew (XPutImage) 60 times a second
//   desktop_load pointer PREFIX  the pointer swept over the top-level windows
//                                whose titles begin with PREFIX, 100 moves a
//                                second (XTest)
//   desktop_load compositor HZ   a compositing manager of the bed's own that
//                                paints the screen only at frame ticks of HZ
//                                a second (frame_compositor.h)
//   desktop_load burn            one core kept busy
//   desktop_load run PROGRAM...  PROGRAM (found on PATH) ending with the
//                                caller as well (a compositing manager)
//
// Each but `run` prints "ready" once it is at work.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "common/timespec_add.h"
#include "common/x11_window.h"
#include "desktop/frame_compositor.h"

namespace {

constexpr int kFrameWidth = 640;
constexpr int kFrameHeight = 480;
constexpr long kFramePeriodNs = 1000000000L / 60;
constexpr long kMovePeriodNs = 1000000000L / 100;

void Ready()
{
    std::printf("ready\n");
    std::fflush(stdout);
}

// Sleeps until each period's deadline; a late period is not made up.
class Pace {
public:
    explicit Pace(long periodNs) : m_periodNs(periodNs) { clock_gettime(CLOCK_MONOTONIC, &m_next); }
    void Wait()
    {
        AddNs(m_next, m_periodNs);
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &m_next, nullptr);
    }

private:
    long m_periodNs;
    timespec m_next{};
};

Display* Open()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "desktop_load: cannot open the X display\n");
        std::exit(2);
    }
    return display;
}

int Frames(int x, int y)
{
    Display* display = Open();
    const int screen = DefaultScreen(display);
    Visual* visual = DefaultVisual(display, screen);
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), x, y, kFrameWidth, kFrameHeight, 0,
                                              BlackPixel(display, screen), BlackPixel(display, screen));
    XStoreName(display, window, "Desktop load: frames");
    XSelectInput(display, window, StructureNotifyMask);
    XMapWindow(display, window);
    for (XEvent event;;) {
        XNextEvent(display, &event);
        if (event.type == MapNotify) {
            break;
        }
    }
    XImage* image = XCreateImage(display, visual, unsigned(DefaultDepth(display, screen)), ZPixmap, 0, nullptr,
                                 kFrameWidth, kFrameHeight, 32, 0);
    image->data = static_cast<char*>(std::malloc(std::size_t(image->bytes_per_line) * kFrameHeight));
    const GC gc = XCreateGC(display, window, 0, nullptr);
    Ready();
    Pace pace(kFramePeriodNs);
    for (unsigned frame = 0;; ++frame) {
        // A moving colour ramp: every pixel changes from one frame to the next.
        for (int row = 0; row < kFrameHeight; ++row) {
            for (int column = 0; column < kFrameWidth; ++column) {
                const unsigned v = unsigned(column + row) + 3 * frame;
                XPutPixel(image, column, row, ((v & 0xFF) << 16) | (((v >> 1) & 0xFF) << 8) | ((v >> 2) & 0xFF));
            }
        }
        XPutImage(display, window, gc, image, 0, 0, 0, 0, kFrameWidth, kFrameHeight);
        XSync(display, False);
        pace.Wait();
    }
}

struct Box {
    int x;
    int y;
    int width;
    int height;
};

// The viewable top-level windows whose titles begin with the prefix.
std::vector<Box> Windows(Display* display, const std::string& prefix)
{
    std::vector<Box> boxes;
    const XErrorTrap trap;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        return boxes;
    }
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
            XWindowTitle(display, children[i]).rfind(prefix, 0) == 0) {
            boxes.push_back({attributes.x, attributes.y, attributes.width, attributes.height});
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return boxes;
}

int Pointer(const std::string& prefix)
{
    Display* display = Open();
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
        std::fprintf(stderr, "desktop_load: the X server has no XTest\n");
        return 2;
    }
    Ready();
    Pace pace(kMovePeriodNs);
    std::vector<Box> boxes;
    for (unsigned move = 0;; ++move) {
        if (move % 50 == 0) {
            boxes = Windows(display, prefix);
        }
        if (!boxes.empty()) {
            // A second on each window in turn, criss-crossing it.
            const Box& box = boxes[(move / 100) % boxes.size()];
            const int x = box.x + int((move * 37) % unsigned(box.width));
            const int y = box.y + int((move * 23) % unsigned(box.height));
            XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
            XFlush(display);
        }
        pace.Wait();
    }
}

int Burn()
{
    Ready();
    volatile std::uint64_t spin = 0;
    while (true) {
        spin = spin + 1;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // Ends with the process that started it, also when that one is killed.
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) {
        return 0;  // already gone
    }
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "frames" && argc == 4) {
        return Frames(std::atoi(argv[2]), std::atoi(argv[3]));
    }
    if (mode == "pointer" && argc == 3) {
        return Pointer(argv[2]);
    }
    if (mode == "compositor" && argc == 3) {
        return RunFrameCompositor(std::atoi(argv[2]), Ready);
    }
    if (mode == "burn" && argc == 2) {
        return Burn();
    }
    if (mode == "run" && argc > 2) {
        execvp(argv[2], argv + 2);  // the death signal stays set across exec
        std::perror(argv[2]);
        return 127;
    }
    std::fprintf(
        stderr,
        "usage: desktop_load frames X Y | pointer TITLE-PREFIX | compositor HZ | burn | run PROGRAM [ARGS...]\n");
    return 2;
}
