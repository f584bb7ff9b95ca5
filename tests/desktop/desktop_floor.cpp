// The floor this display allows: a minimal Xlib flasher of its own that
// shows the same two pictures and sends the same image in the same line
// code, each flip on an absolute deadline (clock_nanosleep) and flushed to
// the server (XSync) at once. No toolkit, no hand-over, no drift. Like the
// editor, it holds the X server's saver off while it sends, and tells
// xscreensaver to stay off every 10 s.
//
//   desktop_floor [--frame-phase HZ] [STEPS]  send the benchmark's document
//   desktop_floor --image [STEPS]             print its image in hex, and exit
//
// --frame-phase HZ: the screen shows changes only at frame boundaries of HZ
// on whole multiples of the period on the monotonic clock (the bed's frame
// compositor); the flips are put as far from those boundaries as the line
// code lets them: mid-way between two, or where 50 ms is a frame and a half
// (30 Hz), a quarter of a frame from them.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/scrnsaver.h>

#include "common/hex.h"
#include "common/timespec_add.h"
#include "desktop/document.h"
#include "programmer/line_code.h"
#include "programmer/xscreensaver.h"

namespace {

constexpr int kWidth = 365;
constexpr int kHeight = 174;
// After the last flip the panel rests while the receiver makes sure
// nothing more comes.
constexpr long kLingerMs = 2500;

// Moves `t` to the first time after it that is `fraction` of a frame of
// `hz` past a frame boundary.
void ToFramePhase(timespec& t, double hz, double fraction)
{
    const long double ns = (long double)t.tv_sec * 1e9L + (long double)t.tv_nsec;
    const long double frameNs = 1e9L / hz;
    const long double at = (std::floor(ns / frameNs) + 1 + fraction) * frameNs;
    t.tv_sec = time_t(at / 1e9L);
    t.tv_nsec = long(at - (long double)t.tv_sec * 1e9L);
}

}  // namespace

int main(int argc, char** argv)
{
    const bool imageOnly = argc > 1 && std::strcmp(argv[1], "--image") == 0;
    const bool framePhase = argc > 2 && std::strcmp(argv[1], "--frame-phase") == 0;
    const double frameHz = framePhase ? std::atof(argv[2]) : 0;
    if (framePhase && !(frameHz >= 1 && frameHz <= 1000)) {
        std::fprintf(stderr, "desktop_floor: no frame rate %s Hz\n", argv[2]);
        return 2;
    }
    const int stepsArg = imageOnly ? 2 : framePhase ? 3 : 1;
    const int steps = argc > stepsArg ? std::atoi(argv[stepsArg]) : 20;
    const std::vector<std::uint8_t> image = desktop::DocumentImage(steps);
    if (imageOnly) {
        std::printf("%s\n", HexBytes(image).c_str());
        return 0;
    }
    std::printf("image (%zu): %s\n", image.size(), HexBytes(image).c_str());
    std::fflush(stdout);

    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    const unsigned long black = BlackPixel(display, screen);
    const unsigned long white = WhitePixel(display, screen);
    Window window =
        XCreateSimpleWindow(display, RootWindow(display, screen), 100, 100, kWidth, kHeight, 0, black, white);
    XStoreName(display, window, "Halvet - Floor Flasher");
    XSelectInput(display, window, ExposureMask | StructureNotifyMask);
    XMapWindow(display, window);
    GC gc = XCreateGC(display, window, 0, nullptr);
    bool inverted = false;
    auto draw = [&] {
        XSetForeground(display, gc, inverted ? white : black);
        XFillRectangle(display, window, gc, 0, 0, kWidth / 2, kHeight);
        XSetForeground(display, gc, inverted ? black : white);
        XFillRectangle(display, window, gc, kWidth / 2, 0, kWidth - kWidth / 2, kHeight);
        XSync(display, False);
    };
    for (XEvent event;;) {
        XNextEvent(display, &event);
        if (event.type == MapNotify) {
            break;
        }
    }
    draw();
    // As the editor's Start does: the saver held off, and turned off if on.
    XScreenSaverSuspend(display, True);
    XForceScreenSaver(display, ScreenSaverReset);
    TellXScreenSaverToStayOff(display);
    XSync(display, False);
    timespec nextDeactivate{};
    clock_gettime(CLOCK_MONOTONIC, &nextDeactivate);

    // What the server asks to be painted again (a compositing manager that
    // redirects the window, a window that covered it) is painted between
    // two flips.
    auto repaintExposed = [&] {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec >= nextDeactivate.tv_sec + 10) {
            TellXScreenSaverToStayOff(display);
            nextDeactivate = now;
        }
        bool exposed = false;
        for (XEvent event; XPending(display) > 0;) {
            XNextEvent(display, &event);
            exposed = exposed || event.type == Expose;
        }
        if (exposed) {
            draw();
        }
    };
    // A second for the receiver to find the panel, then the countdown,
    // looking for exposures every 50 ms.
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    if (framePhase) {
        // Every flip comes a whole number of 50 ms after the first, which
        // comes 4 s (whole frames at 60, 40 and 30 Hz) after this.
        const double framesIn50Ms = kShortPhaseMs * frameHz / 1000;
        const bool whole = std::fabs(framesIn50Ms - std::round(framesIn50Ms)) < 1e-9;
        ToFramePhase(deadline, frameHz, whole ? 0.5 : 0.25);
    }
    for (long waited = 0; waited < 1000 + long(kCountdownMs) - 50; waited += 50) {
        AddNs(deadline, (50) * 1000000LL);
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
        repaintExposed();
    }
    AddNs(deadline, (50) * 1000000LL);
    for (std::uint8_t byte : image) {
        const auto phases = PhaseLengthsMs(byte);
        for (int phase = 0; phase < kPhasesPerByte; ++phase) {
            repaintExposed();
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
            if (phase > 0) {
                inverted = !inverted;
                draw();
            }
            AddNs(deadline, (long(phases[std::size_t(phase)])) * 1000000LL);
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
        inverted = !inverted;  // the closing flip
        draw();
    }
    XScreenSaverSuspend(display, False);
    XSync(display, False);
    AddNs(deadline, (kLingerMs)*1000000LL);
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
    XCloseDisplay(display);
    return 0;
}
