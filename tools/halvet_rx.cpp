// halvet-rx: a receiver of our own for the screen programmer, since the
// controller cannot be attached to this machine. It watches one pixel of the
// flashing panel through the X server, as the controller's light sensor
// watches the screen, decodes the line code with the line decoder of tools/common, and
// says whether the image arrived whole, and how well the flips were timed.

#include <sched.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <X11/Xlib.h>

#include "common/change_sampler.h"
#include "common/hex.h"
#include "common/line_decoder.h"
#include "common/x11_pixels.h"
#include "common/x11_window.h"

namespace {

enum ExitStatus { kVerified = 0, kNotVerified = 1, kNothingReceived = 2, kUsage = 3 };

constexpr const char* kDefaultTitle = "Halvet - Screen Programmer";

void PrintUsage(std::FILE* out)
{
    std::fprintf(out,
                 "usage: halvet-rx [--title TEXT | --point X,Y] [--timeout SECONDS] [--rate HZ]\n"
                 "\n"
                 "Watches the screen programmer's panel and decodes what it sends, as the\n"
                 "controller would. The panel is found in the top-level window with the title\n"
                 "TEXT (default \"%s\"), waiting for it to\n"
                 "appear; or the pixel at the screen point X,Y is watched. Start the receiver\n"
                 "while the panel shows its rest picture (before Start or during the countdown).\n"
                 "\n"
                 "Prints the bytes in hex, the frame and checksum verdict, the timing error of\n"
                 "every kind of segment (count, median, p99, max in ms) and the transmission's\n"
                 "length against nominal.\n"
                 "\n"
                 "  --timeout SECONDS  give up after this long (default 180)\n"
                 "  --rate HZ          samples per second (default 2000, at least 1000)\n"
                 "\n"
                 "Exit status: 0 an image was received whole and its frames and checksums\n"
                 "verify; 1 something was received but not a verified image; 2 nothing was\n"
                 "received (no window, no transmission before the timeout); 3 usage error.\n",
                 kDefaultTitle);
}

struct Options {
    std::string title = kDefaultTitle;
    bool hasPoint = false;
    int x = 0;
    int y = 0;
    double timeoutS = 180;
    double rateHz = 2000;
};

bool ParseNumber(const char* text, double& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text, &end);
    return errno == 0 && end != text && *end == '\0' && std::isfinite(value);
}

bool ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            PrintUsage(stdout);
            std::exit(0);
        } else if (arg == "--title" && hasValue) {
            options.title = argv[++i];
        } else if (arg == "--point" && hasValue) {
            if (std::sscanf(argv[++i], "%d,%d", &options.x, &options.y) != 2) {
                return false;
            }
            options.hasPoint = true;
        } else if (arg == "--timeout" && hasValue) {
            if (!ParseNumber(argv[++i], options.timeoutS) || options.timeoutS <= 0) {
                return false;
            }
        } else if (arg == "--rate" && hasValue) {
            if (!ParseNumber(argv[++i], options.rateHz) || options.rateHz < 1000 || options.rateHz > 20000) {
                return false;
            }
        } else {
            return false;
        }
    }
    return true;
}

double NowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The middle of the panel's black half in the window's rest picture: the
// rows of the panel all have the same longest run of black, bounded on the
// right by white.
bool FindPanel(Display* display, Window window, int& x, int& y)
{
    XWindowAttributes attributes{};
    const XErrorTrap trap;
    if (!XGetWindowAttributes(display, window, &attributes) || trap.Caught()) {
        return false;
    }
    const std::optional<RgbPixels> image = ReadXPixels(display, window, 0, 0, attributes.width, attributes.height);
    if (!image) {
        return false;
    }
    struct Run {
        int x0;
        int x1;
        int rows;
        int firstRow;
        int lastRow;
    };
    std::vector<Run> runs;
    for (int row = 0; row < attributes.height; ++row) {
        int best0 = 0;
        int best1 = 0;
        for (int col = 0; col < attributes.width;) {
            if (image->Brightness(col, row) > 0.1) {
                ++col;
                continue;
            }
            const int start = col;
            while (col < attributes.width && image->Brightness(col, row) <= 0.1) {
                ++col;
            }
            if (col - start > best1 - best0) {
                best0 = start;
                best1 = col;
            }
        }
        if (best1 - best0 < 16) {
            continue;
        }
        auto same =
            std::find_if(runs.begin(), runs.end(), [&](const Run& r) { return r.x0 == best0 && r.x1 == best1; });
        if (same == runs.end()) {
            runs.push_back({best0, best1, 1, row, row});
        } else {
            ++same->rows;
            same->lastRow = row;
        }
    }
    bool found = false;
    const Run* panel = nullptr;
    for (const Run& run : runs) {
        if (run.rows >= 8 && (panel == nullptr || run.rows > panel->rows)) {
            panel = &run;
        }
    }
    if (panel != nullptr) {
        x = (panel->x0 + panel->x1) / 2;
        y = (panel->firstRow + panel->lastRow) / 2;
        const int rightX = panel->x1 + (panel->x1 - panel->x0) / 2;
        found = rightX < attributes.width && image->Brightness(rightX, y) > 0.9;
    }
    return found;
}

void PrintTiming(const Transmission& t)
{
    std::printf("timing (error = measured - nominal, ms):\n");
    std::printf("  %-18s %6s %8s %8s %8s\n", "segment", "count", "median", "p99", "max");
    auto line = [](const char* name, const ErrorSummary& s) {
        if (s.count == 0) {
            std::printf("  %-18s %6zu %8s %8s %8s\n", name, s.count, "-", "-", "-");
        } else {
            std::printf("  %-18s %6zu %+8.2f %+8.2f %+8.2f\n", name, s.count, s.medianMs, s.p99Ms, s.maxMs);
        }
    };
    for (int k = 0; k < kSegmentKindCount; ++k) {
        const SegmentKind kind = SegmentKind(k);
        line(SegmentKindName(kind), SummariseErrors(t.segments, kind));
    }
    line("all", SummariseErrors(t.segments));
    const double nominal = t.NominalMs();
    const double measured = t.MeasuredMs();
    std::printf("total: %.1f ms measured, %.0f ms nominal (%+.2f %%), first flip to last closing flip\n", measured,
                nominal, nominal > 0 ? 100.0 * (measured - nominal) / nominal : 0.0);
}

void PrintFrames(const FrameCheck& c)
{
    auto word = [](bool ok) { return ok ? "ok" : "BAD"; };
    std::printf(
        "frames: outer start %s, outer length %s, inner start %s, inner length %s, offsets %s, "
        "inner checksum %s, outer checksum %s\n",
        word(c.outerStart), word(c.outerLength), word(c.innerStart), word(c.innerLength), word(c.offsets),
        word(c.innerChecksum), word(c.outerChecksum));
}

// Where to look: the window and the point in it (the root window for a
// screen point). False when no window showed the panel before the deadline.
struct Target {
    Window window = 0;
    int x = 0;
    int y = 0;
};

bool Locate(Display* display, const Options& options, double deadlineMs, Target& target)
{
    if (options.hasPoint) {
        target = Target{DefaultRootWindow(display), options.x, options.y};
        return true;
    }
    target.window = WaitForXWindow(display, WindowQuery{options.title, 0}, deadlineMs - NowMs(), 100,
                                   [&](XWindow window) { return FindPanel(display, window, target.x, target.y); });
    return target.window != 0;
}

struct Watch {
    ChangeSampler sampler;
    Reception reception;
    bool windowGone = false;
};

// Samples the point on absolute deadlines until a whole transmission has
// arrived, the window goes away or the deadline passes.
Watch Sample(Display* display, const Target& target, double rateHz, double deadlineMs)
{
    Watch watch;
    const long periodNs = long(1e9 / rateHz);
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    double nextDecodeMs = 0;
    while (true) {
        next.tv_nsec += periodNs;
        if (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);

        const double before = NowMs();
        const std::optional<RgbPixels> pixel = ReadXPixels(display, target.window, target.x, target.y, 1, 1);
        const double after = NowMs();
        if (!pixel) {
            watch.windowGone = true;  // closed or unmapped
            break;
        }
        // The server read the pixel somewhere during the round trip.
        watch.sampler.Look((before + after) / 2, pixel->Brightness(0, 0) >= 0.5);

        if (after >= nextDecodeMs) {
            nextDecodeMs = after + 100;
            watch.reception = DecodeLine(watch.sampler.Samples());
            if (!watch.reception.transmissions.empty() && watch.reception.transmissions.back().Complete()) {
                break;
            }
        }
        if (after >= deadlineMs) {
            break;
        }
    }
    watch.reception = DecodeLine(watch.sampler.Samples());
    return watch;
}

// Prints what arrived and how it was timed; the exit status.
int Report(const Watch& watch)
{
    const double watchedS = watch.sampler.WatchedMs() / 1000;
    std::printf("sampling: %zu samples in %.1f s (%.0f Hz), longest gap %.2f ms%s\n", watch.sampler.LookCount(),
                watchedS, watchedS > 0 ? double(watch.sampler.LookCount()) / watchedS : 0.0,
                watch.sampler.LongestGapMs(), watch.windowGone ? ", then the window went away" : "");
    const Reception& reception = watch.reception;
    if (reception.transmissions.empty()) {
        std::printf("result: nothing received\n");
        return kNothingReceived;
    }
    if (reception.transmissions.size() > 1) {
        std::printf("transmissions: %zu; the last one follows\n", reception.transmissions.size());
    }
    const Transmission& t = reception.transmissions.back();
    std::printf("bytes (%zu): %s\n", t.bytes.size(), HexBytes(t.bytes).c_str());
    const FrameCheck frames = CheckProgramImage(t.bytes);
    PrintFrames(frames);
    if (!t.leadInFaults.empty()) {
        std::printf("late lead-ins in %zu bytes\n", t.leadInFaults.size());
    }
    PrintTiming(t);
    const bool verified = t.Complete() && frames.Verified() && t.bytes.size() == t.AnnouncedSize();
    if (verified) {
        std::printf("result: received and verified\n");
        return kVerified;
    }
    std::printf("result: NOT verified (%s)\n", t.brokenOff     ? "broken off"
                                               : !t.Complete() ? "incomplete"
                                                               : "frames or checksums wrong");
    return kNotVerified;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        PrintUsage(stderr);
        return kUsage;
    }
    // Closed on every way out, so nothing of the connection is left behind.
    const std::unique_ptr<Display, int (*)(Display*)> connection(XOpenDisplay(nullptr), XCloseDisplay);
    Display* display = connection.get();
    if (display == nullptr) {
        std::fprintf(stderr, "halvet-rx: cannot open the X display (is DISPLAY set?)\n");
        return kNothingReceived;
    }
    // A look that comes late blurs a flip: ask for a real-time priority
    // where the system grants it (it sleeps between looks, so it takes little).
    sched_param priority{};
    priority.sched_priority = 10;
    const bool realtime = sched_setscheduler(0, SCHED_FIFO, &priority) == 0;
    const double deadlineMs = NowMs() + options.timeoutS * 1000;

    Target target;
    if (!Locate(display, options, deadlineMs, target)) {
        std::fprintf(stderr, "halvet-rx: no window \"%s\" showing the panel's rest picture\n", options.title.c_str());
        return kNothingReceived;
    }
    if (options.hasPoint) {
        std::printf("halvet-rx: watching the screen at %d,%d, %.0f Hz%s\n", target.x, target.y, options.rateHz,
                    realtime ? ", real-time priority" : "");
    } else {
        std::printf("halvet-rx: watching \"%s\" (window 0x%lx) at %d,%d in the panel's black half, %.0f Hz%s\n",
                    options.title.c_str(), (unsigned long)target.window, target.x, target.y, options.rateHz,
                    realtime ? ", real-time priority" : "");
    }
    std::fflush(stdout);

    return Report(Sample(display, target, options.rateHz, deadlineMs));
}
