// halvet-rx: a receiver of our own for the screen programmer, since the
// controller cannot be attached to this machine. It watches one pixel of the
// flashing panel on the screen, as the controller's light sensor does,
// decodes the line code with the line decoder of tools/common, and says
// whether the image arrived whole and in time, and how much of it the
// receiver itself could see.
//
// Three parts: finding the panel, sampling it, reporting the verdict.

#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <X11/Xlib.h>

#include "common/change_sampler.h"
#include "common/frame_model.h"
#include "common/hex.h"
#include "common/line_decoder.h"
#include "common/line_verdict.h"
#include "common/pixel_looker.h"
#include "common/screen_file.h"
#include "common/x11_pixels.h"
#include "common/x11_window.h"
#include "programmer/programmer_window.h"

namespace {

enum ExitStatus { kVerified = 0, kNotVerified = 1, kNothingReceived = 2, kUsage = 3, kNotJudged = 4 };

constexpr const char* kDefaultTitle = kScreenProgrammerTitle;

void PrintUsage(std::FILE* out)
{
    std::fprintf(out,
                 "usage: halvet-rx [--title TEXT | --point X,Y] [--window-buffer] [--expect HEX]\n"
                 "                 [--timeout SECONDS] [--rate HZ] [--segments FILE] [--frame-model]\n"
                 "                 [--frames HZ] [--screen-file FILE] [--screen-file-rate HZ]\n"
                 "                 [--nested DISPLAY --nested-at X,Y]\n"
                 "\n"
                 "Watches the screen programmer's panel and decodes what it sends, as the\n"
                 "controller would. The panel is found in the top-level window with the title\n"
                 "TEXT (default \"%s\"), waiting until the\n"
                 "screen shows its rest picture; or the pixel at the screen point X,Y is\n"
                 "watched. Start the receiver while the panel rests (before Start or during\n"
                 "the countdown). It reads what the screen shows, a compositing manager and\n"
                 "covering windows included, and watches until the panel has rested for\n"
                 "%.1f s after the last flip.\n"
                 "\n"
                 "Prints the bytes in hex, the frame and checksum check, the timing error of\n"
                 "every kind of segment (count, median, p99, max in ms), the length against\n"
                 "nominal, its own longest pause between two looks, every segment outside the\n"
                 "margin or not judged (those of a byte broken off too), and the verdict.\n"
                 "\n"
                 "  --window-buffer    read the window's own pixels instead of the screen\n"
                 "  --expect HEX       the bytes that were sent (\"57 05 ...\"): they must match\n"
                 "  --timeout SECONDS  give up after this long (default 180)\n"
                 "  --rate HZ          looks per second (default 2000, 1000 to 20000)\n"
                 "  --segments FILE    write every segment to FILE, one a line: byte, phase,\n"
                 "                     error and uncertainty in ms, \"within\", \"outside\" or\n"
                 "                     \"not-judged\", and the length measured in ms (the error\n"
                 "                     is against the bit the length reads as); where the\n"
                 "                     transmission broke off, last the segment it ended in,\n"
                 "                     which no flip closed (its error and length at least the\n"
                 "                     ones given)\n"
                 "  --frame-model      also print, for a whole image, the share of 200 random\n"
                 "                     phases of a display showing changes only at frame\n"
                 "                     boundaries of 60, 40 and 30 Hz for which every segment\n"
                 "                     would still be within the margin\n"
                 "  --frames HZ        the screen shows changes only at frame boundaries of HZ\n"
                 "                     (1 to 1000), at whole multiples of the period on the\n"
                 "                     monotonic clock: also print how many segments were their\n"
                 "                     nominal number of frames (a frame and a half: one or\n"
                 "                     two), one frame off and more, how far their lengths\n"
                 "                     were from whole frames, and where the flips fell from\n"
                 "                     the frame boundaries, however the receiver's own\n"
                 "                     uncertainty of each flip falls\n"
                 "  --screen-file FILE also read the screen from the memory the X server keeps\n"
                 "                     it in (Xvfb -fbdir DIR: DIR/Xvfb_screen0), with a third\n"
                 "                     looker at half the rate, which no request to the server\n"
                 "                     can hold up; it must show the same picture as the server\n"
                 "  --screen-file-rate HZ  that looker's looks per second (default half of\n"
                 "                     --rate, 500 to 50000): a look there asks the server\n"
                 "                     nothing, so it can look often and know each flip to\n"
                 "                     within a few hundredths of a millisecond\n"
                 "  --nested DISPLAY   the window is on DISPLAY, the X server of a Wayland desktop\n"
                 "                     (XWayland) nested in this one, whose output shows at X,Y of\n"
                 "  --nested-at X,Y    this screen (--nested-at): the panel is found there and read\n"
                 "                     off this screen, where the nested compositor draws it\n"
                 "\n"
                 "An interrupt (SIGINT, SIGTERM) ends the watch; the report follows.\n"
                 "\n"
                 "Verified: an image that arrived whole with its frames and checksums right\n"
                 "(and the expected bytes, when given), every segment within %.0f ms of its\n"
                 "nominal length, and no flip after the last byte. A flip is known to within\n"
                 "half the time between the looks around it: a segment is within the margin\n"
                 "or outside it only when it is so however that uncertainty falls, and is\n"
                 "otherwise not judged. So is a segment with a pause of the receiver of %.0f ms\n"
                 "or more in it (it could hide two flips), and whatever was decoded after\n"
                 "such a pause: the receiver's own stalls are never counted against the sender.\n"
                 "\n"
                 "Exit status: 0 verified; 1 not verified (wrong or missing bytes, a segment\n"
                 "outside the margin, flips after the last byte); 2 nothing received (no\n"
                 "display, no window, no transmission before the timeout); 3 usage error;\n"
                 "4 not judged (the receiver missed part of the transmission: send again).\n",
                 kDefaultTitle, kRestAfterMs / 1000, kSegmentMarginMs, kHidingStallMs);
}

struct Options {
    std::string title = kDefaultTitle;
    bool hasPoint = false;
    int x = 0;
    int y = 0;
    bool windowBuffer = false;
    std::optional<std::vector<std::uint8_t>> expected;
    double timeoutS = 180;
    double rateHz = 2000;
    double screenFileRateHz = 0;  // 0: half of rateHz
    bool frameModel = false;
    double framesHz = 0;  // 0: not told of frames
    std::string segmentsPath;
    std::string screenFile;
    std::string nestedDisplay;
    bool hasNestedAt = false;
    int nestedX = 0;
    int nestedY = 0;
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
        } else if (arg == "--window-buffer") {
            options.windowBuffer = true;
        } else if (arg == "--frame-model") {
            options.frameModel = true;
        } else if (arg == "--nested" && hasValue) {
            options.nestedDisplay = argv[++i];
        } else if (arg == "--nested-at" && hasValue) {
            if (std::sscanf(argv[++i], "%d,%d", &options.nestedX, &options.nestedY) != 2) {
                return false;
            }
            options.hasNestedAt = true;
        } else if (arg == "--screen-file" && hasValue) {
            options.screenFile = argv[++i];
        } else if (arg == "--segments" && hasValue) {
            options.segmentsPath = argv[++i];
        } else if (arg == "--expect" && hasValue) {
            options.expected = ParseHexBytes(argv[++i]);
            if (!options.expected || options.expected->empty()) {
                return false;
            }
        } else if (arg == "--timeout" && hasValue) {
            if (!ParseNumber(argv[++i], options.timeoutS) || options.timeoutS <= 0) {
                return false;
            }
        } else if (arg == "--frames" && hasValue) {
            if (!ParseNumber(argv[++i], options.framesHz) || options.framesHz < 1 || options.framesHz > 1000) {
                return false;
            }
        } else if (arg == "--screen-file-rate" && hasValue) {
            if (!ParseNumber(argv[++i], options.screenFileRateHz) || options.screenFileRateHz < 500 ||
                options.screenFileRateHz > 50000) {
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
    const bool nested = !options.nestedDisplay.empty();
    return !(options.hasPoint && options.windowBuffer) && !(options.windowBuffer && !options.screenFile.empty()) &&
           nested == options.hasNestedAt && !(nested && (options.hasPoint || options.windowBuffer)) &&
           !(options.screenFileRateHz > 0 && options.screenFile.empty());
}

// Set by an interrupt or a termination: the watch ends and the report
// says what was seen until then.
volatile sig_atomic_t g_interrupted = 0;

void OnInterrupt(int)
{
    g_interrupted = 1;
}

// ---- Finding the panel -------------------------------------------------

// Two points of the panel in the rest picture, in the window's coordinates:
// the middle of the black half, and a point of the white half in its row.
struct PanelSpot {
    int x = 0;
    int y = 0;
    int whiteX = 0;
};

// The rows of the panel all have the same longest run of black, bounded
// on the right by white: the window's own pixels show where it is.
std::optional<PanelSpot> FindPanel(Display* display, Window window)
{
    XWindowAttributes attributes{};
    const XErrorTrap trap;
    if (!XGetWindowAttributes(display, window, &attributes) || trap.Caught()) {
        return std::nullopt;
    }
    const std::optional<RgbPixels> image = ReadXPixels(display, window, 0, 0, attributes.width, attributes.height);
    if (!image) {
        return std::nullopt;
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
    const Run* panel = nullptr;
    for (const Run& run : runs) {
        if (run.rows >= 8 && (panel == nullptr || run.rows > panel->rows)) {
            panel = &run;
        }
    }
    if (panel == nullptr) {
        return std::nullopt;
    }
    PanelSpot spot;
    spot.x = (panel->x0 + panel->x1) / 2;
    spot.y = (panel->firstRow + panel->lastRow) / 2;
    spot.whiteX = panel->x1 + (panel->x1 - panel->x0) / 2;
    if (spot.whiteX >= attributes.width || image->Brightness(spot.whiteX, spot.y) <= 0.9) {
        return std::nullopt;
    }
    return spot;
}

bool ScreenLight(Display* display, int x, int y)
{
    const std::optional<RgbPixels> pixel = ReadScreenPixels(display, x, y, 1, 1);
    return pixel && pixel->Brightness(0, 0) >= 0.5;
}

// Where a point of the window is on the screen.
std::optional<std::pair<int, int>> OnScreen(Display* display, Window window, int x, int y)
{
    const XErrorTrap trap;
    int rootX = 0;
    int rootY = 0;
    Window child = 0;
    if (!XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rootX, &rootY, &child) ||
        trap.Caught()) {
        return std::nullopt;
    }
    return std::make_pair(rootX, rootY);
}

// Where the dialog's window is: on this X server, or on the XWayland of a
// nested desktop whose output lies at an offset on this screen.
struct Windows {
    Display* display = nullptr;  // the window's X server
    int offsetX = 0;             // its root's origin on this screen
    int offsetY = 0;
};

// Where a point of the window shows on this screen.
std::optional<std::pair<int, int>> OnScreen(const Windows& windows, Window window, int x, int y)
{
    auto at = OnScreen(windows.display, window, x, y);
    if (at) {
        at->first += windows.offsetX;
        at->second += windows.offsetY;
    }
    return at;
}

// What to read: a pixel of `source` (the root window for the screen), and
// the dialog's window whose panel shows there (0 for a screen point).
struct Target {
    Window source = 0;
    int x = 0;
    int y = 0;
    Window window = 0;
    PanelSpot spot;   // in the window's coordinates
    int whiteX = -1;  // a point of the white half in the source's coordinates, where known
};

// Waits for the window and the rest picture on it; on the screen as well,
// unless the window's own pixels are read: a panel covered by another
// window or a screen saver is not there to watch.
bool Locate(Display* display, const Windows& windows, const Options& options, double deadlineMs, Target& target)
{
    if (options.hasPoint) {
        target.source = DefaultRootWindow(display);
        target.x = options.x;
        target.y = options.y;
        return true;
    }
    target.window = WaitForXWindow(windows.display, WindowQuery{options.title, 0}, deadlineMs - MonotonicMs(), 100,
                                   [&](XWindow window) {
                                       const std::optional<PanelSpot> spot = FindPanel(windows.display, window);
                                       if (!spot) {
                                           return false;
                                       }
                                       target.spot = *spot;
                                       if (options.windowBuffer) {
                                           target.source = window;
                                           target.x = spot->x;
                                           target.y = spot->y;
                                           return true;
                                       }
                                       const auto black = OnScreen(windows, window, spot->x, spot->y);
                                       const auto white = OnScreen(windows, window, spot->whiteX, spot->y);
                                       if (!black || !white || ScreenLight(display, black->first, black->second) ||
                                           !ScreenLight(display, white->first, white->second)) {
                                           return false;
                                       }
                                       target.source = DefaultRootWindow(display);
                                       target.x = black->first;
                                       target.y = black->second;
                                       if (white->second == black->second) {
                                           target.whiteX = white->first;
                                       }
                                       return true;
                                   });
    return target.window != 0;
}

// The screen file shows this display's screen: its name, its size, and at the target
// the same picture as the server hands over (the panel's black half and,
// where known, its white half). Says why not in `why`.
bool ScreenFileMatches(Display* display, const Target& target, const ScreenFile& screen, std::string& why)
{
    const ScreenFileLayout& layout = screen.Layout();
    const int number = DisplayNumberOf(layout.name);
    if (number < 0 || number != DisplayNumberOf(DisplayString(display))) {
        why = "it is the screen of \"" + layout.name + "\", not of display " + DisplayString(display);
        return false;
    }
    const int screenNumber = DefaultScreen(display);
    if (layout.width != DisplayWidth(display, screenNumber) || layout.height != DisplayHeight(display, screenNumber)) {
        why = "its size is not the screen's";
        return false;
    }
    auto same = [&](int x, int y) {
        return (Brightness(screen.Pixel(x, y), layout.format) >= 0.5) == ScreenLight(display, x, y);
    };
    if (!same(target.x, target.y) || (target.whiteX >= 0 && !same(target.whiteX, target.y))) {
        why = "it does not show what the screen shows";
        return false;
    }
    return true;
}

// ---- Sampling ------------------------------------------------------------

struct Watch {
    // What the lookers saw together.
    Reception reception;
    std::vector<SamplingGap> gaps;  // when none of them looked
    double endMs = 0;               // the last look
    double watchedMs = 0;
    std::size_t looks = 0;
    std::size_t lookers = 0;
    // Why the watch ended before the panel had rested after the last flip.
    std::string endedBy;
};

// What the lookers saw, as one receiver.
void Combine(const std::vector<ChangeSampler>& samplers, Watch& watch)
{
    std::vector<ObservedFlip> flips;
    std::vector<SamplingGap> gaps;
    double firstMs = 0;
    bool restLight = false;
    watch.looks = 0;
    watch.endMs = 0;
    for (std::size_t i = 0; i < samplers.size(); ++i) {
        const ChangeSampler& sampler = samplers[i];
        if (sampler.Samples().empty()) {
            continue;
        }
        const std::vector<ObservedFlip> own = FlipsOf(sampler.Samples());
        flips = i == 0 ? own : MergeFlips(flips, own);
        gaps = i == 0 ? sampler.Gaps() : CommonGaps(gaps, sampler.Gaps());
        if (i == 0 || sampler.Samples().front().timeMs < firstMs) {
            firstMs = sampler.Samples().front().timeMs;
            restLight = sampler.Samples().front().light;
        }
        watch.looks += sampler.LookCount();
        watch.endMs = std::max(watch.endMs, sampler.LastLookMs());
    }
    watch.reception = DecodeFlips(restLight, firstMs, flips);
    watch.gaps = gaps;
    watch.watchedMs = watch.endMs - firstMs;
}

// The dialog's window still shows the panel where it was found: viewable
// and not moved. Pixels read from the screen come from that point.
bool StillInPlace(const Windows& windows, const Target& target, std::string& why)
{
    if (target.window == 0) {
        return true;
    }
    XWindowAttributes attributes{};
    const XErrorTrap trap;
    if (!XGetWindowAttributes(windows.display, target.window, &attributes) || trap.Caught()) {
        why = "the window went away";
        return false;
    }
    if (attributes.map_state != IsViewable) {
        why = "the window was hidden";
        return false;
    }
    if (target.source != target.window) {
        const auto at = OnScreen(windows, target.window, target.spot.x, target.spot.y);
        if (!at || at->first != target.x || at->second != target.y) {
            why = "the window moved";
            return false;
        }
    }
    return true;
}

// Looks at the point with two lookers through the X server (one where
// there is one processor), and, given the screen's memory, a third that
// reads it there: when the server holds the first two up, it goes on
// looking. Until the panel has rested after the last flip (whether or not
// a whole image came), the window goes, or the deadline passes.
Watch Sample(Display* display, const Windows& windows, const Target& target,
             const std::shared_ptr<const ScreenFile>& screen, double rateHz, double screenRateHz, double deadlineMs,
             bool& realtime)
{
    Watch watch;
    // The processors this process may run on (taskset narrows them), the
    // first two of which take a looker each.
    std::vector<int> cpus;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE && cpus.size() < 2; ++cpu) {
            if (CPU_ISSET(cpu, &allowed)) {
                cpus.push_back(cpu);
            }
        }
    }
    const std::size_t count = cpus.size() >= 2 ? 2 : 1;
    std::vector<std::unique_ptr<PixelLooker>> lookers;
    for (std::size_t i = 0; i < count; ++i) {
        lookers.push_back(std::make_unique<PixelLooker>(DisplayString(display), target.source, target.x, target.y));
        if (!lookers.back()->Ready()) {
            watch.endedBy = "a connection to the X server could not be set up";
            return watch;
        }
    }
    const double perLookerHz = rateHz / double(count);
    const long periodNs = long(1e9 / perLookerHz);
    for (std::size_t i = 0; i < count; ++i) {
        lookers[i]->Start(perLookerHz, long(i) * periodNs / long(count), count > 1 ? cpus[i] : -1);
    }
    if (screen) {
        // Half the rate unless told, between the others' looks, on
        // whichever processor is free.
        lookers.push_back(std::make_unique<PixelLooker>(screen, target.x, target.y));
        lookers.back()->Start(screenRateHz > 0 ? screenRateHz : rateHz / 2, periodNs / long(2 * count));
    }
    watch.lookers = lookers.size();
    auto samplers = [&] {
        std::vector<ChangeSampler> all;
        for (const auto& looker : lookers) {
            all.push_back(looker->Sampler());
        }
        return all;
    };
    while (true) {
        timespec pause{0, 100 * 1000000L};
        nanosleep(&pause, nullptr);
        const double now = MonotonicMs();
        if (std::any_of(lookers.begin(), lookers.end(), [](const auto& looker) { return looker->Lost(); })) {
            watch.endedBy = "the window went away";
            break;
        }
        if (!StillInPlace(windows, target, watch.endedBy)) {
            break;
        }
        // Flips came, and none for long enough that the transfer is over,
        // whole or broken off: no byte has a pause that long.
        Combine(samplers(), watch);
        const std::vector<double>& flips = watch.reception.flipsMs;
        if (!watch.reception.transmissions.empty() && now - flips.back() >= kRestAfterMs) {
            break;
        }
        if (now >= deadlineMs) {
            watch.endedBy = "the timeout";
            break;
        }
        if (g_interrupted) {
            watch.endedBy = "an interrupt";
            break;
        }
    }
    for (const auto& looker : lookers) {
        looker->Stop();
        realtime = realtime || looker->Realtime();
    }
    Combine(samplers(), watch);
    return watch;
}

// ---- Reporting -----------------------------------------------------------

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

void PrintExpected(const std::vector<std::uint8_t>& got, const std::vector<std::uint8_t>& expected)
{
    std::size_t at = 0;
    while (at < got.size() && at < expected.size() && got[at] == expected[at]) {
        ++at;
    }
    if (got == expected) {
        std::printf("expected bytes: all %zu match\n", expected.size());
    } else if (at < got.size() && at < expected.size()) {
        std::printf("expected bytes: first difference at byte %zu: %02X, expected %02X\n", at, got[at], expected[at]);
    } else {
        std::printf("expected bytes: %zu received, %zu expected\n", got.size(), expected.size());
    }
}

void PrintSegments(const Verdict& verdict)
{
    std::printf("segments: %zu within %.0f ms of nominal, %zu outside, %zu not judged", verdict.within,
                kSegmentMarginMs, verdict.outside, verdict.notJudged);
    if (verdict.worst) {
        const Segment& worst = *verdict.worst;
        std::printf("; worst judged %+.2f ms (+-%.2f), %s of byte %zu", worst.ErrorMs(), worst.UncertaintyMs(),
                    SegmentKindName(worst.kind), worst.byteIndex);
    }
    std::printf("\n");
    std::printf("after the last byte: %zu flips, watched at rest for %.1f s\n", verdict.extraFlips,
                verdict.restMs / 1000);
    if (!verdict.doubtful.empty()) {
        std::printf("doubtful segments (outside the margin or not judged): %zu\n", verdict.doubtful.size());
        for (const JudgedSegment& doubtful : verdict.doubtful) {
            const Segment& segment = doubtful.segment;
            std::printf("  byte %zu phase %d (%s): %+.2f ms +-%.2f, %s\n", segment.byteIndex, segment.phase,
                        SegmentKindName(segment.kind), segment.ErrorMs(), segment.UncertaintyMs(),
                        doubtful.judgement == SegmentJudgement::Outside ? "outside" : "not judged");
        }
    }
}

// Every segment of the judged transmission, its broken-off byte's too, and
// the segment it ended in, open: its error at least the one given (against
// a short segment) and "outside" when it is surely late, else "not-judged".
// Each error is against the length of the bit the segment reads as (a
// controller's 75 ms decision); the measured length last tells it against
// the bit that was sent, where that differs.
bool WriteSegments(const std::string& path, const Verdict& verdict, const std::optional<OpenSegment>& open)
{
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        return false;
    }
    for (const JudgedSegment& judged : verdict.judged) {
        const Segment& segment = judged.segment;
        const char* word = judged.judgement == SegmentJudgement::Within    ? "within"
                           : judged.judgement == SegmentJudgement::Outside ? "outside"
                                                                           : "not-judged";
        std::fprintf(file, "%zu %d %.3f %.3f %s %.3f\n", segment.byteIndex, segment.phase, segment.ErrorMs(),
                     segment.UncertaintyMs(), word, segment.measuredMs);
    }
    if (open) {
        std::fprintf(file, "%zu %d %.3f %.3f %s %.3f\n", open->byteIndex, open->phase, open->openMs - kShortPhaseMs,
                     open->uncertaintyMs, open->surelyLate ? "outside" : "not-judged", open->openMs);
    }
    return std::fclose(file) == 0;
}

void PrintFrameModel(const Transmission& t)
{
    constexpr int kPhases = 200;
    std::printf("frame model: every segment within the margin for a share of %d display phases:", kPhases);
    for (const double hz : {60.0, 40.0, 30.0}) {
        std::printf(" %.0f Hz %.1f %%%s", hz, 100 * ShareWithinAtFrameRate(t.segments, hz, kPhases),
                    hz > 30 ? "," : "\n");
    }
}

void PrintFrameFit(const Transmission& t, double hz)
{
    const FrameFit fit = FitToFrames(t.segments, hz);
    std::printf(
        "frames at %g Hz: %zu segments: %zu nominal, %zu one frame off, %zu more; lengths within %.2f ms of whole "
        "frames; flips %+.2f to %+.2f ms from the frame boundaries; however the receiver's uncertainty of up to "
        "%.2f ms a flip falls\n",
        hz, fit.segments, fit.nominal, fit.oneOff, fit.moreOff, fit.farthestFromWholeMs, fit.earliestFromBoundaryMs,
        fit.latestFromBoundaryMs, fit.flipUncertaintyMs);
}

// Prints what arrived, how it was timed and the verdict; the exit status.
int Report(const Watch& watch, const Options& options)
{
    const std::optional<std::vector<std::uint8_t>>& expected = options.expected;
    const double watchedS = watch.watchedMs / 1000;
    double pausedMs = 0;
    double longestMs = 0;
    for (const SamplingGap& gap : watch.gaps) {
        pausedMs += gap.Ms();
        longestMs = std::max(longestMs, gap.Ms());
    }
    std::printf(
        "sampling: %zu looks in %.1f s (%.0f Hz) by %zu lookers, longest gap %.2f ms, %zu gaps over %.0f ms "
        "(%.1f ms)%s%s\n",
        watch.looks, watchedS, watchedS > 0 ? double(watch.looks) / watchedS : 0.0, watch.lookers, longestMs,
        watch.gaps.size(), kReceiverStallMs, pausedMs, watch.endedBy.empty() ? "" : ", ended by ",
        watch.endedBy.c_str());

    const Watched watched{watch.reception, watch.gaps, watch.endMs, expected};
    const Verdict verdict = JudgeReception(watched);
    if (verdict.result != Verdict::Result::NothingReceived) {
        const Reception& reception = watch.reception;
        if (reception.transmissions.size() > 1) {
            std::printf("transmissions: %zu; judging number %zu\n", reception.transmissions.size(),
                        verdict.transmission + 1);
        }
        const Transmission& t = reception.transmissions[verdict.transmission];
        std::printf("bytes (%zu): %s\n", t.bytes.size(), HexBytes(t.bytes).c_str());
        PrintFrames(CheckProgramImage(t.bytes));
        if (expected) {
            PrintExpected(t.bytes, *expected);
        }
        if (!t.leadInFaults.empty()) {
            std::printf("late lead-ins in %zu bytes\n", t.leadInFaults.size());
        }
        PrintTiming(t);
        PrintSegments(verdict);
        if (options.frameModel && t.Complete()) {
            PrintFrameModel(t);
        }
        if (options.framesHz > 0 && !t.segments.empty()) {
            PrintFrameFit(t, options.framesHz);
        }
        const std::optional<OpenSegment> open = OpenSegmentOf(t, watch.endMs);
        if (open) {
            std::printf("open at the end: byte %zu phase %d, no flip for %.1f ms (+-%.2f)%s\n", open->byteIndex,
                        open->phase, open->openMs, open->uncertaintyMs, open->surelyLate ? ", surely late" : "");
        }
        if (!options.segmentsPath.empty() && !WriteSegments(options.segmentsPath, verdict, open)) {
            std::fprintf(stderr, "halvet-rx: cannot write %s\n", options.segmentsPath.c_str());
        }
    }

    std::string reasons;
    for (const std::string& reason : verdict.reasons) {
        reasons += (reasons.empty() ? " (" : "; ") + reason;
    }
    std::printf("result: %s%s\n", ResultText(verdict.result), reasons.empty() ? "" : (reasons + ")").c_str());
    switch (verdict.result) {
        case Verdict::Result::Verified:
            return kVerified;
        case Verdict::Result::NotVerified:
            return kNotVerified;
        case Verdict::Result::NotJudged:
            return kNotJudged;
        case Verdict::Result::NothingReceived:
            break;
    }
    return kNothingReceived;
}

}  // namespace

int main(int argc, char** argv)
{
    // Line by line: whoever reads the output as it comes sees each line whole.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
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
    const double deadlineMs = MonotonicMs() + options.timeoutS * 1000;

    // The window's own X server: this one, or a nested desktop's.
    const std::unique_ptr<Display, int (*)(Display*)> nestedConnection(
        options.nestedDisplay.empty() ? nullptr : XOpenDisplay(options.nestedDisplay.c_str()), XCloseDisplay);
    if (!options.nestedDisplay.empty() && !nestedConnection) {
        std::fprintf(stderr, "halvet-rx: cannot open the nested desktop's X display %s\n",
                     options.nestedDisplay.c_str());
        return kNothingReceived;
    }
    Windows windows{nestedConnection ? nestedConnection.get() : display, options.nestedX, options.nestedY};

    Target target;
    if (!Locate(display, windows, options, deadlineMs, target)) {
        std::fprintf(stderr, "halvet-rx: no window \"%s\" showing the panel's rest picture%s\n", options.title.c_str(),
                     options.windowBuffer ? "" : " on the screen");
        return kNothingReceived;
    }
    std::shared_ptr<const ScreenFile> screen;
    if (!options.screenFile.empty() && target.source == DefaultRootWindow(display)) {
        auto file = std::make_shared<ScreenFile>(options.screenFile);
        std::string why = file->Error();
        if (!file->Ok() || !ScreenFileMatches(display, target, *file, why)) {
            std::fprintf(stderr, "halvet-rx: cannot read the screen from %s: %s\n", options.screenFile.c_str(),
                         why.c_str());
            return kNothingReceived;
        }
        screen = std::move(file);
    }
    // From here on an interrupt ends the watch with a report; before, it
    // ends the program as usual.
    struct sigaction interrupt {};
    interrupt.sa_handler = OnInterrupt;
    sigaction(SIGINT, &interrupt, nullptr);
    sigaction(SIGTERM, &interrupt, nullptr);
    const std::string priorityText =
        std::string(realtime ? ", real-time priority" : "") +
        (screen ? ", from " + options.screenFile +
                      (options.screenFileRateHz > 0 ? " at " + std::to_string(int(options.screenFileRateHz)) + " Hz"
                                                    : std::string())
                : std::string());
    if (options.hasPoint) {
        std::printf("halvet-rx: watching the screen at %d,%d, %.0f Hz%s\n", target.x, target.y, options.rateHz,
                    priorityText.c_str());
    } else if (options.windowBuffer) {
        std::printf("halvet-rx: watching \"%s\" (window 0x%lx) in its own pixels at %d,%d, %.0f Hz%s\n",
                    options.title.c_str(), (unsigned long)target.window, target.x, target.y, options.rateHz,
                    priorityText.c_str());
    } else {
        std::printf("halvet-rx: watching the screen at %d,%d, the black half of \"%s\" (window 0x%lx%s%s), %.0f Hz%s\n",
                    target.x, target.y, options.title.c_str(), (unsigned long)target.window,
                    options.nestedDisplay.empty() ? "" : " on ", options.nestedDisplay.c_str(), options.rateHz,
                    priorityText.c_str());
    }
    std::fflush(stdout);

    bool lookersRealtime = false;
    return Report(
        Sample(display, windows, target, screen, options.rateHz, options.screenFileRateHz, deadlineMs, lookersRealtime),
        options);
}
