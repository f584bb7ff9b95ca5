// The floor this display allows: a minimal Xlib flasher of its own that
// shows the same two pictures and sends the same image in the same line
// code, each flip on an absolute deadline (clock_nanosleep) and flushed to
// the server (XSync) at once. No toolkit, no hand-over, no drift.
//
//   bench_programmer_floor [STEPS]
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "bench_image.h"
#include "common/hex.h"
#include "programmer/line_code.h"

namespace {

constexpr int kWidth = 365;
constexpr int kHeight = 174;

void AddMs(timespec& t, long ms)
{
    t.tv_nsec += ms * 1000000L;
    while (t.tv_nsec >= 1000000000L) {
        t.tv_nsec -= 1000000000L;
        ++t.tv_sec;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const int steps = argc > 1 ? std::atoi(argv[1]) : 20;
    const std::vector<std::uint8_t> image = BenchImage(steps);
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

    // A second for the receiver to find the panel, then the countdown.
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    AddMs(deadline, 1000);
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
    timespec start = deadline;
    AddMs(deadline, kCountdownMs);
    for (std::uint8_t byte : image) {
        const auto phases = PhaseLengthsMs(byte);
        for (int phase = 0; phase < kPhasesPerByte; ++phase) {
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
            if (phase > 0) {
                inverted = !inverted;
                draw();
            }
            AddMs(deadline, long(phases[std::size_t(phase)]));
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
        inverted = !inverted;  // the closing flip
        draw();
    }
    timespec end{};
    clock_gettime(CLOCK_MONOTONIC, &end);
    const double ms = double(end.tv_sec - start.tv_sec) * 1e3 + double(end.tv_nsec - start.tv_nsec) / 1e6;
    const double nominal = double(NominalTransmissionMs(image));
    std::printf("floor: start to done %.0f ms, nominal %.0f ms (%+.2f %%)\n", ms, nominal,
                100 * (ms - nominal) / nominal);
    std::fflush(stdout);
    timespec linger{0, 500 * 1000 * 1000};
    nanosleep(&linger, nullptr);
    XCloseDisplay(display);
    return 0;
}
