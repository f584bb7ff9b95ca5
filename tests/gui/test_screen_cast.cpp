// The screen read through a Wayland desktop's screen cast, on the real
// thing: GNOME's mutter 43 nested in the test's X server, with XWayland,
// its own session bus, PipeWire and WirePlumber (the desktop test bed's
// NestedDesktop). A window of the panel's two pictures is drawn on the
// XWayland, whose root window has no pixels, and flipped; the cast must see
// every flip, in order, timed after it was sent and on the output's frame
// clock. A window over the panel shows as neither picture. Without a
// service, or without a monitor where the panel is, the cast says why.
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "desktop/nested_desktop.h"
#include "harness.h"
#include "programmer/screen_cast.h"
#include "session_bus.h"

// Last: Xlib's macros (None, Bool, Status) clash with C++ names.
#include <X11/Xlib.h>
#undef None

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A bus with nothing on it, for the case without a service.
testing::Environment* const kBus = testing::AddGlobalTestEnvironment(new testbus::PrivateSessionBus);

// The panel's place on XWayland: its middle, where the cast looks.
constexpr int kPanelX = 100;
constexpr int kPanelY = 100;
constexpr int kPanelWidth = 200;
constexpr int kPanelHeight = 100;
constexpr int kMiddleX = kPanelX + kPanelWidth / 2;
constexpr int kMiddleY = kPanelY + kPanelHeight / 2;

std::unique_ptr<desktop::NestedDesktop> StartGnome(int refreshHz)
{
    desktop::NestedDesktop::Options options;
    options.compositor = desktop::NestedDesktop::Compositor::Gnome;
    options.refreshHz = refreshHz;
    options.loadTool = HALVET_DESKTOP_LOAD;
    options.workDir = driver::MakeTempDir("screen-cast");
    return std::make_unique<desktop::NestedDesktop>(options);
}

// The panel's two pictures in a window of its own on XWayland, drawn as
// the worker draws them: a window no window manager places.
class PanelWindow {
public:
    explicit PanelWindow(XDisplay* display) : m_display(display)
    {
        const int screen = DefaultScreen(m_display);
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = BlackPixel(m_display, screen);
        m_window =
            XCreateWindow(m_display, RootWindow(m_display, screen), kPanelX, kPanelY, kPanelWidth, kPanelHeight, 0,
                          CopyFromParent, InputOutput, nullptr, CWOverrideRedirect | CWBackPixel, &attributes);
        m_gc = XCreateGC(m_display, m_window, 0, nullptr);
        // Drawn once it is exposed: what is drawn before that the server
        // may clear to the background.
        XSelectInput(m_display, m_window, ExposureMask);
        XMapRaised(m_display, m_window);
        XEvent event{};
        XWindowEvent(m_display, m_window, ExposureMask, &event);
        Draw(false);
    }
    ~PanelWindow()
    {
        XFreeGC(m_display, m_gc);
        XDestroyWindow(m_display, m_window);
        XSync(m_display, False);
    }
    PanelWindow(const PanelWindow&) = delete;
    PanelWindow& operator=(const PanelWindow&) = delete;

    // Draws a picture; the time just before it left for the server.
    Clock::time_point Draw(bool inverted)
    {
        const int screen = DefaultScreen(m_display);
        const unsigned long black = BlackPixel(m_display, screen);
        const unsigned long white = WhitePixel(m_display, screen);
        const Clock::time_point sent = Clock::now();
        XSetForeground(m_display, m_gc, inverted ? white : black);
        XFillRectangle(m_display, m_window, m_gc, 0, 0, kPanelWidth / 2, kPanelHeight);
        XSetForeground(m_display, m_gc, inverted ? black : white);
        XFillRectangle(m_display, m_window, m_gc, kPanelWidth / 2, 0, kPanelWidth - kPanelWidth / 2, kPanelHeight);
        XSync(m_display, False);
        return sent;
    }

private:
    XDisplay* m_display;
    Window m_window = 0;
    GC m_gc = nullptr;
};

struct XConnection {
    XDisplay* display;
    ~XConnection()
    {
        if (display != nullptr) {
            XCloseDisplay(display);
        }
    }
};

ScreenCast::Options CastOptions(const desktop::NestedDesktop& gnome)
{
    ScreenCast::Options options;
    options.x = kMiddleX;
    options.y = kMiddleY;
    options.busAddress = gnome.BusAddress();
    options.pipewireSocket = gnome.RuntimeDir() + "/pipewire-0";
    return options;
}

// The first frame after `after` that shows `picture`, waiting up to `ms`
// for it; nothing when none came.
std::optional<ScreenCast::Frame> FrameShowing(ScreenCast& cast, std::uint64_t after, PanelPicture picture, int ms)
{
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < until) {
        const ScreenCast::Wait wait = cast.WaitForFrame(after, until);
        if (!wait.frame) {
            return std::nullopt;
        }
        if (wait.frame->ok && wait.frame->picture == picture) {
            return wait.frame;
        }
        after = wait.frame->number;
    }
    return std::nullopt;
}

class ScreenCastOnGnome : public testing::TestWithParam<int> {};

TEST_P(ScreenCastOnGnome, SeesEveryFlipInOrderTimedAfterItWasSentOnTheOutputsFrameClock)
{
    const int hz = GetParam();
    const auto gnome = StartGnome(hz);
    ASSERT_TRUE(gnome->Ready()) << gnome->Problem() << "\n" << gnome->HelperOutput();
    const XConnection x{gnome->OpenXDisplay()};
    ASSERT_NE(x.display, nullptr);
    PanelWindow panel(x.display);

    ScreenCast cast(CastOptions(*gnome));
    ASSERT_TRUE(cast.Running()) << cast.Problem() << "\n" << gnome->HelperOutput();
    EXPECT_EQ(cast.GetSource(), ScreenCast::Source::Mutter);
    EXPECT_TRUE(cast.RestoreToken().empty());
    // The monitor of the nested output, in the layout.
    EXPECT_EQ(cast.Area().x, 0);
    EXPECT_EQ(cast.Area().y, 0);
    EXPECT_EQ(cast.Area().width, 1024);
    EXPECT_EQ(cast.Area().height, 768);
    const std::optional<ScreenCast::Frame> rest = FrameShowing(cast, 0, PanelPicture::Rest, 5000);
    ASSERT_TRUE(rest) << "the rest picture never showed";

    // Flips 100 ms apart, as a 1 bit's segment: each must show, after it
    // was sent, in a frame of its own.
    constexpr int kFlips = 12;
    std::uint64_t last = rest->number;
    std::vector<ScreenCast::Frame> shown;
    bool inverted = false;
    for (int i = 0; i < kFlips; ++i) {
        std::this_thread::sleep_for(100ms);
        inverted = !inverted;
        const Clock::time_point sent = panel.Draw(inverted);
        const PanelPicture picture = inverted ? PanelPicture::Inverted : PanelPicture::Rest;
        // Every frame after the last flip's first shows either picture
        // and never the new one before the flip was sent.
        std::optional<ScreenCast::Frame> frame;
        while (!frame) {
            const ScreenCast::Wait wait = cast.WaitForFrame(last, sent + 1s);
            ASSERT_TRUE(wait.frame) << "flip " << i << " did not show; " << cast.Problem();
            ASSERT_TRUE(wait.frame->ok);
            EXPECT_EQ(wait.frame->number, last + 1) << "frames come in order, none left out";
            last = wait.frame->number;
            if (wait.frame->picture == picture) {
                frame = wait.frame;
            } else {
                EXPECT_EQ(wait.frame->picture, inverted ? PanelPicture::Rest : PanelPicture::Inverted) << "flip " << i;
            }
        }
        EXPECT_TRUE(frame->compositorTime) << "the compositor times its frames";
        EXPECT_GT(frame->shown, sent) << "flip " << i << " shown before it was sent";
        EXPECT_GE(frame->arrived, frame->shown);
        shown.push_back(*frame);
    }
    // On the output's frame clock: a frame is painted a whole period or
    // more after the one before it, never in between.
    const auto period = std::chrono::duration<double, std::milli>(1000.0 / hz);
    for (std::size_t i = 1; i < shown.size(); ++i) {
        const auto gap = std::chrono::duration<double, std::milli>(shown[i].shown - shown[i - 1].shown);
        EXPECT_GE(gap.count(), period.count() - 1.0) << "flips " << i - 1 << " and " << i;
    }
    // Nothing changes now: no frame comes, and the cast says nothing new
    // was shown up to a time asked about.
    const Clock::time_point asked = Clock::now() + 200ms;
    const ScreenCast::Wait quiet = cast.WaitForFrame(last, asked);
    EXPECT_FALSE(quiet.frame);
    EXPECT_GE(quiet.quietUntil, asked);
    EXPECT_TRUE(cast.Running());
}

INSTANTIATE_TEST_SUITE_P(Rates, ScreenCastOnGnome, testing::Values(60, 30),
                         [](const testing::TestParamInfo<int>& rate) { return std::to_string(rate.param) + "Hz"; });

TEST(ScreenCast, AWindowOverThePanelShowsAsNeitherPicture)
{
    const auto gnome = StartGnome(60);
    ASSERT_TRUE(gnome->Ready()) << gnome->Problem() << "\n" << gnome->HelperOutput();
    const XConnection x{gnome->OpenXDisplay()};
    ASSERT_NE(x.display, nullptr);
    PanelWindow panel(x.display);
    ScreenCast cast(CastOptions(*gnome));
    ASSERT_TRUE(cast.Running()) << cast.Problem();
    const std::optional<ScreenCast::Frame> rest = FrameShowing(cast, 0, PanelPicture::Rest, 5000);
    ASSERT_TRUE(rest);

    // A grey window of another client's over the panel, as a notification.
    const int screen = DefaultScreen(x.display);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = (WhitePixel(x.display, screen) / 2) & 0x7F7F7Ful;
    const Window cover =
        XCreateWindow(x.display, RootWindow(x.display, screen), kPanelX, kPanelY, kPanelWidth, kPanelHeight, 0,
                      CopyFromParent, InputOutput, nullptr, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(x.display, cover);
    XSync(x.display, False);
    const std::optional<ScreenCast::Frame> covered = FrameShowing(cast, rest->number, PanelPicture::Neither, 5000);
    EXPECT_TRUE(covered) << "the cover never showed";
    XDestroyWindow(x.display, cover);
    XSync(x.display, False);
    EXPECT_TRUE(FrameShowing(cast, covered ? covered->number : rest->number, PanelPicture::Rest, 5000))
        << "the panel did not show again";
}

TEST(ScreenCast, SaysWhyWhenNoServiceAnswers)
{
    // The test's own bus: nobody offers a screen cast there.
    for (const ScreenCast::Service service : {ScreenCast::Service::Any, ScreenCast::Service::Mutter}) {
        ScreenCast::Options options;
        options.x = kMiddleX;
        options.y = kMiddleY;
        options.service = service;
        options.busAddress = testbus::g_busAddress;
        options.timeout = 3s;
        ScreenCast cast(options);
        EXPECT_FALSE(cast.Running());
        EXPECT_EQ(cast.GetSource(), ScreenCast::Source::None);
        const std::string expected = service == ScreenCast::Service::Any ? "No screen-cast service answers"
                                                                         : "GNOME's screen cast does not answer";
        EXPECT_EQ(cast.Problem().rfind(expected, 0), 0u) << cast.Problem();
        const ScreenCast::Wait wait = cast.WaitForFrame(0, Clock::now() + 1s);
        EXPECT_FALSE(wait.frame);
    }
    // No bus at all.
    ScreenCast::Options options;
    options.busAddress = "unix:path=" + driver::MakeTempDir("no-bus") + "/none";
    ScreenCast cast(options);
    EXPECT_FALSE(cast.Running());
    EXPECT_EQ(cast.Problem().rfind("The session bus cannot be reached", 0), 0u) << cast.Problem();
}

TEST(ScreenCast, SaysSoWhenNoMonitorShowsThePanel)
{
    const auto gnome = StartGnome(60);
    ASSERT_TRUE(gnome->Ready()) << gnome->Problem() << "\n" << gnome->HelperOutput();
    ScreenCast::Options options = CastOptions(*gnome);
    options.x = 1024;  // just right of the only monitor
    ScreenCast cast(options);
    EXPECT_FALSE(cast.Running());
    EXPECT_EQ(cast.Problem(), "No monitor shows the panel");
}

}  // namespace
