// Keeping the screen awake while programming, against a private session
// bus of the test's own with test versions of the session's screen saver
// service, MATE's and the desktop portal (session_bus.h); against the X
// server's own saver; and against Debian's xscreensaver daemon, which
// watches the input itself.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "desktop/desktop.h"
#include "driver/driver.h"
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

// MATE's screen saver has a name of its own; where it runs it is asked too,
// beside the session's service, and each gets its own cookie back.
TEST(ScreenAwakeSession, MatesScreenSaverIsInhibitedToo)
{
    for (const bool withSession : {true, false}) {
        SCOPED_TRACE(withSession ? "with the session's service" : "MATE's alone");
        std::unique_ptr<ScreenSaverService> session;
        if (withSession) {
            session = std::make_unique<ScreenSaverService>();
        }
        ScreenSaverService mate(ScreenSaverService::Answer::AtOnce, ScreenSaverService::Desktop::Mate);
        ScreenAwake awake(kApplication, kReason);
        awake.Hold();
        ASSERT_TRUE(SpinUntil([&] { return mate.cookies.size() == 1; }));
        EXPECT_EQ(mate.inhibits[0], "Halvet / Programming the controller through the screen");
        Settle(mate.Service());
        if (session) {
            ASSERT_TRUE(SpinUntil([&] { return session->cookies.size() == 1; }));
            Settle(session->Service());
        }
        awake.Release();
        ASSERT_TRUE(SpinUntil([&] { return mate.uninhibited.size() == 1; }));
        EXPECT_EQ(mate.uninhibited, mate.cookies);
        if (session) {
            ASSERT_TRUE(SpinUntil([&] { return session->uninhibited.size() == 1; }));
            EXPECT_EQ(session->uninhibited, session->cookies);
        }
    }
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

// Debian's xscreensaver, running as on a session without its D-Bus helper:
// the X server's suspend does not reach it, since it watches the input
// itself. Told to stay off, it does; a blank already on goes off.
class XScreenSaver : public testing::Test {
protected:
    // Its shortest idle time: a test that outlasts it stays short.
    static constexpr int kTimeoutS = 15;

    void SetUp() override
    {
        m_display = XOpenDisplay(nullptr);
        ASSERT_NE(m_display, nullptr);
        m_daemon =
            std::make_unique<desktop::XScreenSaverDaemon>(HALVET_DESKTOP_LOAD, driver::MakeTempDir("xss"), kTimeoutS);
        ASSERT_TRUE(m_daemon->Ready()) << m_daemon->Problem();
    }
    void TearDown() override
    {
        m_daemon.reset();
        if (m_display != nullptr) {
            XCloseDisplay(m_display);
        }
    }

    bool Blanked() { return desktop::XScreenSaverBlanked(m_display); }

    Display* m_display = nullptr;
    std::unique_ptr<desktop::XScreenSaverDaemon> m_daemon;
};

TEST_F(XScreenSaver, ABlankOnEndsAtHold)
{
    ASSERT_TRUE(m_daemon->Command("-activate"));
    ASSERT_TRUE(SpinUntil([&] { return Blanked(); })) << "the test cannot see xscreensaver blank";
    ScreenAwake awake(kApplication, kReason);
    awake.Hold();
    EXPECT_TRUE(SpinUntil([&] { return !Blanked(); })) << m_daemon->Output();
}

TEST_F(XScreenSaver, StaysOffWhileHeldLongerThanItsTimeout)
{
    ScreenAwake awake(kApplication, kReason);
    awake.Hold();
    EXPECT_FALSE(SpinUntil([&] { return Blanked(); }, (kTimeoutS + 8) * 1000))
        << "xscreensaver blanked the screen while held:\n"
        << m_daemon->Output();
    awake.Release();
}

}  // namespace
