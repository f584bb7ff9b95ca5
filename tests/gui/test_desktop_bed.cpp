// The desktop test bed's own compositing manager as a display: it paints
// the windows in their stacking order, override-redirect ones (the bed's
// covers) too, follows a raise, a move and an unmap, and gives the screen
// back to the X server when it goes. Whether it paints at its frames only
// is gui_desktop_frames' part, which judges timing; this one waits for
// what the screen shows. And how the bed weighs the dialog's timing
// failure against what the receiver saw of that segment.
#include <cstdio>
#include <optional>
#include <string>

#include "common/x11_pixels.h"
#include "desktop/desktop.h"
#include "desktop/programmer_session.h"
#include "harness.h"

// Last: Xlib's macros (None, Bool, Status) clash with C++ names.
#include <X11/Xlib.h>

using desktop::Condition;

namespace {

// What the screen shows at a point: white, black, or neither (the empty
// desktop's grey under the compositor, Xvfb's own pattern without it).
enum class Shade { Black, White, Other };

Shade ShadeAt(Display* display, int x, int y)
{
    const std::optional<RgbPixels> pixel = ReadScreenPixels(display, x, y, 1, 1);
    if (!pixel) {
        return Shade::Other;
    }
    const double brightness = pixel->Brightness(0, 0);
    return brightness > 0.95 ? Shade::White : brightness < 0.05 ? Shade::Black : Shade::Other;
}

// A plain window no window manager places, as the bed's covers are.
Window Cover(Display* display, int x, int y, unsigned long colour)
{
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = colour;
    return XCreateWindow(display, DefaultRootWindow(display), x, y, 100, 100, 0, CopyFromParent, InputOutput, nullptr,
                         CWOverrideRedirect | CWBackPixel, &attributes);
}

TEST(FrameCompositor, PaintsTheWindowsInTheirOrderAndFollowsTheirChanges)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const int screen = DefaultScreen(display);
    // Two covers, B over the right half of A, at the screen's top right.
    const Window a = Cover(display, 1000, 100, WhitePixel(display, screen));
    const Window b = Cover(display, 1050, 100, BlackPixel(display, screen));
    const int y = 150;
    const int onlyA = 1025;
    const int both = 1075;
    const int onlyB = 1125;
    const int moved = 350;
    auto shows = [&](int x, int atY, Shade shade) {
        return driver::PumpUntil([&] { return ShadeAt(display, x, atY) == shade; }, 5000);
    };
    {
        desktop::Desktop bed(Condition::Frames30, HALVET_DESKTOP_LOAD, driver::MakeTempDir("desktop"));
        ASSERT_TRUE(bed.Ready()) << bed.Problem() << "\n" << bed.HelperOutput();
        const Shade desktopShade = ShadeAt(display, onlyA, y);
        EXPECT_EQ(desktopShade, Shade::Other);

        XMapWindow(display, a);
        XMapWindow(display, b);
        XSync(display, False);
        EXPECT_TRUE(shows(onlyA, y, Shade::White));
        EXPECT_TRUE(shows(both, y, Shade::Black)) << "B, mapped last, on top";
        EXPECT_TRUE(shows(onlyB, y, Shade::Black));

        XRaiseWindow(display, a);
        XSync(display, False);
        EXPECT_TRUE(shows(both, y, Shade::White)) << "A raised";
        EXPECT_EQ(ShadeAt(display, onlyB, y), Shade::Black);

        XMoveWindow(display, b, 1050, moved);
        XSync(display, False);
        EXPECT_TRUE(shows(onlyB, moved + 50, Shade::Black)) << "B moved down";
        EXPECT_TRUE(shows(onlyB, y, desktopShade)) << "where B was";

        XUnmapWindow(display, a);
        XSync(display, False);
        EXPECT_TRUE(shows(onlyA, y, desktopShade)) << "A unmapped";
    }
    // The compositor gone, the X server shows B itself again.
    EXPECT_TRUE(shows(onlyB, moved + 50, Shade::Black));
    EXPECT_NE(ShadeAt(display, onlyA, y), Shade::White);
    XDestroyWindow(display, a);
    XDestroyWindow(display, b);
    XCloseDisplay(display);
}

// The dialog failed a segment on its timing: does the receiver bear it
// out? The receiver's error is against the bit it read the segment as.
TEST(ReceiverOnTheFailedSegment, BearsOutTheDialogWhereItSawTheSameOrAnotherBit)
{
    struct Case {
        const char* what;
        double nominalMs;  // as sent
        double lowMs;      // the dialog's span
        double highMs;
        const char* receiver;  // its line for the segment
        bool confirms;
    };
    const Case cases[] = {
        {"outside for the receiver too", 50, 20.5, 21.4, "11 3 20.910 0.050 outside 70.910", true},
        {"not judged by the receiver", 50, 20.5, 21.4, "11 3 20.400 1.200 not-judged 70.400", true},
        {"within, in the dialog's span that reached beyond 20 ms", 50, 18.9, 20.2, "11 3 19.251 0.052 within 69.251",
         true},
        {"within, far from the dialog's span", 50, 24.0, 25.0, "11 3 16.600 0.050 within 66.600", false},
        {"a 100 ms segment shown for 67 ms: read as a 0 bit", 100, -33.6, -33.0, "70 3 16.600 0.050 within 66.600",
         true},
        {"a 50 ms segment shown for 79 ms: read as a 1 bit", 50, 28.5, 29.2, "70 3 -21.347 0.050 outside 78.653", true},
        {"the same bit, its length agreeing", 100, -20.9, -20.1, "70 4 -16.700 0.050 within 83.300", false},
        {"a line without the length, far from the span", 100, -33.6, -33.0, "70 3 16.600 0.050 within", false},
        {"no line at all", 50, 20.5, 21.4, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        desktop::Attempt attempt;
        attempt.end = desktop::kFailed;
        attempt.reason = "A flash came 21 ms late, in byte 12 of 128";
        std::sscanf(c.receiver, "%d %d", &attempt.failedByte, &attempt.failedPhase);
        if (*c.receiver == '\0') {
            attempt.failedByte = 11;
            attempt.failedPhase = 3;
        }
        attempt.failedLowMs = c.lowMs;
        attempt.failedHighMs = c.highMs;
        attempt.failedNominalMs = c.nominalMs;
        attempt.receiverSegments = std::string("10 9 0.100 0.050 within 100.100\n") + c.receiver + "\n";
        EXPECT_TRUE(attempt.FailedOnTiming());
        EXPECT_EQ(attempt.ReceiverConfirmsFailure(), c.confirms);
    }
}

}  // namespace
