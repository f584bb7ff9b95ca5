// The desktop test bed's own compositing manager as a display: it paints
// the windows in their stacking order, override-redirect ones (the bed's
// covers) too, follows a raise, a move and an unmap, and gives the screen
// back to the X server when it goes. Whether it paints at its frames only
// is gui_desktop_frames' part, which judges timing; this one waits for
// what the screen shows.
#include <optional>

#include "common/x11_pixels.h"
#include "desktop/desktop.h"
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

}  // namespace
