// Keeping the screen awake while programming, against a private session
// bus of the test's own with test versions of the session's screen saver
// service and of the desktop portal (session_bus.h); and against the X
// server's own saver.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "programmer/screen_awake.h"
#include "session_bus.h"

// Last: the X11 headers define macros (None, Status, Bool...).
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace {

constexpr const char* kApplication = "Halvet";
constexpr const char* kReason = "Programming the controller through the screen";

testing::Environment* const kBus = testing::AddGlobalTestEnvironment(new testbus::PrivateSessionBus);

// Runs GLib's main context, which serves the inhibitor's answers and the
// test services alike, until `cond` holds.
bool SpinUntil(const std::function<bool()>& cond, int timeoutMs = 5000)
{
    const gint64 end = g_get_monotonic_time() + gint64(timeoutMs) * 1000;
    while (!cond()) {
        if (g_get_monotonic_time() > end) {
            return false;
        }
        if (!g_main_context_iteration(nullptr, FALSE)) {
            g_usleep(1000);
        }
    }
    return true;
}

using testbus::PortalService;
using testbus::ScreenSaverService;
using testbus::Settle;

TEST(ScreenAwakeSession, InhibitsWhileHeldAndGivesTheCookieBack)
{
    ScreenSaverService saver;
    PortalService portal;
    ScreenAwake awake(kApplication, kReason);

    awake.Hold();
    EXPECT_TRUE(awake.IsHeld());
    ASSERT_TRUE(SpinUntil([&] { return saver.inhibits.size() == 1; }));
    EXPECT_EQ(saver.inhibits[0], "Halvet / Programming the controller through the screen");
    Settle(saver.Service());
    awake.Hold();  // already held: nothing more is asked

    awake.Release();
    EXPECT_FALSE(awake.IsHeld());
    ASSERT_TRUE(SpinUntil([&] { return saver.uninhibited.size() == 1; }));
    EXPECT_EQ(saver.uninhibited, saver.cookies);
    awake.Release();  // nothing held: nothing given back

    // A second transfer asks again, with a cookie of its own.
    awake.Hold();
    ASSERT_TRUE(SpinUntil([&] { return saver.inhibits.size() == 2; }));
    Settle(saver.Service());
    awake.Release();
    ASSERT_TRUE(SpinUntil([&] { return saver.uninhibited.size() == 2; }));
    EXPECT_EQ(saver.uninhibited, saver.cookies);
    EXPECT_NE(saver.cookies[0], saver.cookies[1]);
    EXPECT_TRUE(portal.inhibits.empty()) << "the portal only stands in for a missing session service";
}

TEST(ScreenAwakeSession, ACookieArrivingAfterTheReleaseIsGivenBackAtOnce)
{
    ScreenSaverService saver(ScreenSaverService::Answer::Later);
    ScreenAwake awake(kApplication, kReason);
    awake.Hold();
    ASSERT_TRUE(SpinUntil([&] { return saver.Held() == 1; }));
    awake.Release();
    saver.AnswerHeld();
    ASSERT_TRUE(SpinUntil([&] { return saver.uninhibited.size() == 1; }));
    EXPECT_EQ(saver.uninhibited, saver.cookies);
}

TEST(ScreenAwakeSession, TheEndOfTheOwnerGivesTheRequestBack)
{
    ScreenSaverService saver;
    {
        ScreenAwake awake(kApplication, kReason);
        awake.Hold();
        ASSERT_TRUE(SpinUntil([&] { return saver.cookies.size() == 1; }));
        Settle(saver.Service());
    }
    ASSERT_TRUE(SpinUntil([&] { return saver.uninhibited.size() == 1; }));
    EXPECT_EQ(saver.uninhibited, saver.cookies);
}

TEST(ScreenAwakeSession, TheEndOfTheOwnerBeforeTheAnswerGivesTheCookieBack)
{
    ScreenSaverService saver(ScreenSaverService::Answer::Later);
    {
        ScreenAwake awake(kApplication, kReason);
        awake.Hold();
        ASSERT_TRUE(SpinUntil([&] { return saver.Held() == 1; }));
    }
    saver.AnswerHeld();
    ASSERT_TRUE(SpinUntil([&] { return saver.uninhibited.size() == 1; }));
    EXPECT_EQ(saver.uninhibited, saver.cookies);
}

// Where the session's service is missing or refuses, the portal stands in.
struct FallbackCase {
    const char* name;
    bool sessionServiceRefuses;  // else there is none
};

void PrintTo(const FallbackCase& c, std::ostream* out)
{
    *out << c.name;
}

class ScreenAwakePortal : public testing::TestWithParam<FallbackCase> {};

TEST_P(ScreenAwakePortal, InhibitsIdleAndClosesItsRequest)
{
    std::unique_ptr<ScreenSaverService> saver;
    if (GetParam().sessionServiceRefuses) {
        saver = std::make_unique<ScreenSaverService>(ScreenSaverService::Answer::Refuse);
    }
    PortalService portal;
    ScreenAwake awake(kApplication, kReason);

    awake.Hold();
    ASSERT_TRUE(SpinUntil([&] { return portal.inhibits.size() == 1; }));
    // No parent window, the idle flag, and the reason.
    EXPECT_EQ(portal.inhibits[0], "\"\" / 8 / Programming the controller through the screen");
    if (saver) {
        EXPECT_EQ(saver->inhibits.size(), 1u);
    }
    Settle(portal.Service());

    awake.Release();
    ASSERT_TRUE(SpinUntil([&] { return portal.closed.size() == 1; }));
    EXPECT_EQ(portal.closed, portal.handles);
    if (saver) {
        EXPECT_TRUE(saver->uninhibited.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(SessionService, ScreenAwakePortal,
                         testing::Values(FallbackCase{"Missing", false}, FallbackCase{"Refuses", true}),
                         [](const testing::TestParamInfo<FallbackCase>& p) { return std::string(p.param.name); });

TEST(ScreenAwakePortalLate, AHandleArrivingAfterTheReleaseIsClosedAtOnce)
{
    PortalService portal(true);
    ScreenAwake awake(kApplication, kReason);
    awake.Hold();
    ASSERT_TRUE(SpinUntil([&] { return portal.Held() == 1; }));
    awake.Release();
    portal.AnswerHeld();
    ASSERT_TRUE(SpinUntil([&] { return portal.closed.size() == 1; }));
    EXPECT_EQ(portal.closed, portal.handles);
}

// The X server's own saver, on a connection of the test's own: set to come
// on after a second without input, it comes on; while held, it does not.
class XSaver : public testing::Test {
protected:
    void SetUp() override
    {
        m_display = XOpenDisplay(nullptr);
        ASSERT_NE(m_display, nullptr);
        int eventBase = 0;
        int errorBase = 0;
        ASSERT_TRUE(XScreenSaverQueryExtension(m_display, &eventBase, &errorBase))
            << "the X server has no screen saver extension";
        XGetScreenSaver(m_display, &m_timeout, &m_interval, &m_blanking, &m_exposures);
        XSetScreenSaver(m_display, 1, 0, DontPreferBlanking, AllowExposures);
        XForceScreenSaver(m_display, ScreenSaverReset);
        XSync(m_display, False);
    }
    void TearDown() override
    {
        if (m_display != nullptr) {
            XSetScreenSaver(m_display, m_timeout, m_interval, m_blanking, m_exposures);
            XForceScreenSaver(m_display, ScreenSaverReset);
            XCloseDisplay(m_display);
        }
    }

    bool SaverOn()
    {
        XScreenSaverInfo info;
        XScreenSaverQueryInfo(m_display, DefaultRootWindow(m_display), &info);
        return info.state == ScreenSaverOn;
    }

    Display* m_display = nullptr;
    int m_timeout = 0;
    int m_interval = 0;
    int m_blanking = 0;
    int m_exposures = 0;
};

TEST_F(XSaver, StaysOffWhileHeld)
{
    // Without a request the saver comes on: the test can see it.
    ASSERT_TRUE(SpinUntil([&] { return SaverOn(); }, 10000));
    XForceScreenSaver(m_display, ScreenSaverReset);
    XSync(m_display, False);
    ASSERT_FALSE(SaverOn());

    ScreenAwake awake(kApplication, kReason);
    awake.Hold();
    // Three times the saver's timeout without input.
    EXPECT_FALSE(SpinUntil([&] { return SaverOn(); }, 3000)) << "the saver came on while held";

    awake.Release();
    EXPECT_TRUE(SpinUntil([&] { return SaverOn(); }, 10000)) << "the saver stays suspended after the release";
}

}  // namespace
