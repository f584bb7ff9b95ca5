// The transmitter worker's own connection to the X server: the panel's two
// pictures drawn into a window, read back off the screen, and the server
// telling the worker when and at what time the screen changes at the
// panel's middle, so that it need not keep asking while it waits for a
// flip to show, nor be on time to know when it showed.
#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "programmer/worker_display.h"

// Last: the X11 headers define macros (None, Status, Bool...).
#include <X11/Xlib.h>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

bool Within(milliseconds limit, const std::function<bool()>& cond)
{
    const Clock::time_point end = Clock::now() + limit;
    while (!cond()) {
        if (Clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(milliseconds(1));
    }
    return true;
}

// Another client of the same X server, with windows of its own.
class OtherClient {
public:
    OtherClient() : m_display(XOpenDisplay(nullptr)) {}
    ~OtherClient()
    {
        if (m_display != nullptr) {
            XCloseDisplay(m_display);
        }
    }
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;

    bool Connected() const { return m_display != nullptr; }

    // A window of its own at X,Y, on the screen once this returns.
    Window Map(int x, int y, int width, int height)
    {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = BlackPixel(m_display, DefaultScreen(m_display));
        const Window window =
            XCreateWindow(m_display, DefaultRootWindow(m_display), x, y, unsigned(width), unsigned(height), 0,
                          CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
        XMapWindow(m_display, window);
        XSync(m_display, False);
        return window;
    }

    void Unmap(Window window)
    {
        XUnmapWindow(m_display, window);
        XSync(m_display, False);
    }

    // Fills the window with white or black, carried out once this returns.
    void Fill(Window window, bool white)
    {
        const int screen = DefaultScreen(m_display);
        GC gc = XCreateGC(m_display, window, 0, nullptr);
        XSetForeground(m_display, gc, white ? WhitePixel(m_display, screen) : BlackPixel(m_display, screen));
        XFillRectangle(m_display, window, gc, 0, 0, 4096, 4096);
        XFreeGC(m_display, gc);
        XSync(m_display, False);
    }

private:
    Display* m_display;
};

class WorkerDisplayTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_other.Connected());
        ASSERT_TRUE(m_worker.Connected());
        m_panel = m_other.Map(40, 40, 200, 100);
        m_elsewhere = m_other.Map(400, 300, 50, 50);
        ASSERT_EQ(m_worker.Prepare(std::uint32_t(m_panel), 200, 100), WorkerDisplay::Placement::OnScreen);
        ASSERT_TRUE(m_worker.Draw(false, false).ok);
    }

    // Waits long enough for a change that was coming to have been told.
    bool StaysUntold()
    {
        return !Within(milliseconds(200), [&] { return m_worker.ScreenChanged(); });
    }

    OtherClient m_other;
    WorkerDisplay m_worker{""};
    Window m_panel = 0;
    Window m_elsewhere = 0;
};

TEST_F(WorkerDisplayTest, ReadsBackEachPictureItDraws)
{
    const WorkerDisplay::Drawn drawn = m_worker.Draw(true, true);
    EXPECT_TRUE(drawn.ok);
    EXPECT_TRUE(drawn.viewable);
    EXPECT_LE(drawn.sent, drawn.reached);
    WorkerDisplay::Look look = m_worker.LookAtScreen();
    ASSERT_TRUE(look.ok);
    EXPECT_EQ(look.picture, PanelPicture::Inverted);
    EXPECT_LE(look.before, look.after);

    // A look riding on the drawing's round trip: read after the copy.
    const WorkerDisplay::Drawn back = m_worker.Draw(false, false, &look);
    ASSERT_TRUE(back.ok);
    ASSERT_TRUE(look.ok);
    EXPECT_EQ(look.picture, PanelPicture::Rest);
    EXPECT_EQ(look.before, back.sent);
    EXPECT_LE(look.after, back.reached);

    // Another window over the panel's middle: the screen shows neither.
    const Window cover = m_other.Map(100, 60, 80, 60);
    m_other.Fill(cover, true);
    look = m_worker.LookAtScreen();
    ASSERT_TRUE(look.ok);
    EXPECT_EQ(look.picture, PanelPicture::Neither);
}

// Without a compositor the copy itself is what the screen shows: the
// server's time of it bounds the flip, and is the same clock as the
// worker's.
TEST_F(WorkerDisplayTest, TimesWhatTheReadShowsByTheServersClock)
{
    ASSERT_TRUE(m_worker.WatchesChanges()) << "Xvfb has the DAMAGE extension";
    WorkerDisplay::Look look;
    const WorkerDisplay::Drawn drawn = m_worker.Draw(true, false, &look);
    ASSERT_TRUE(drawn.ok);
    EXPECT_EQ(look.picture, PanelPicture::Inverted);
    ASSERT_TRUE(look.changeTimed);
    EXPECT_LE(drawn.sent, look.firstChange);
    EXPECT_LE(look.firstChange, look.lastChange);
    EXPECT_LE(look.lastChange, look.after);
    EXPECT_LE(look.lastChange - look.firstChange, milliseconds(2));

    // Nothing drawn at the middle since: the same picture, not timed.
    look = m_worker.LookAtScreen();
    EXPECT_EQ(look.picture, PanelPicture::Inverted);
    EXPECT_FALSE(look.changeTimed);

    // Another client's drawing there, timed however late the look comes.
    const Clock::time_point filling = Clock::now();
    m_other.Fill(m_panel, false);
    const Clock::time_point filled = Clock::now();
    std::this_thread::sleep_for(milliseconds(30));
    look = m_worker.LookAtScreen();
    EXPECT_EQ(look.picture, PanelPicture::Neither) << "the panel's window is all black";
    ASSERT_TRUE(look.changeTimed);
    EXPECT_LE(filling, look.lastChange);
    EXPECT_LE(look.firstChange, filled);
    EXPECT_LE(look.lastChange, filled + milliseconds(2));
}

TEST_F(WorkerDisplayTest, BoundsAnotherClientsDrawingByTheMarkBeforeIt)
{
    ASSERT_TRUE(m_worker.WatchesChanges());
    m_worker.LookAtScreen();
    std::this_thread::sleep_for(milliseconds(20));
    // Marks left while waiting for a change: the last one the server
    // carried out before the drawing bounds it from below, not the look
    // 20 ms before.
    m_worker.Mark();
    std::this_thread::sleep_for(milliseconds(5));
    const Clock::time_point marked = Clock::now();
    m_worker.Mark();
    std::this_thread::sleep_for(milliseconds(5));
    const Clock::time_point filling = Clock::now();
    m_other.Fill(m_panel, true);
    const Clock::time_point filled = Clock::now();
    std::this_thread::sleep_for(milliseconds(5));
    m_worker.Mark();  // carried out after the drawing: no bound of it
    std::this_thread::sleep_for(milliseconds(20));
    const WorkerDisplay::Look look = m_worker.LookAtScreen();
    ASSERT_TRUE(look.changeTimed);
    EXPECT_LE(marked, look.firstChange);
    EXPECT_LE(look.firstChange, filling);
    EXPECT_LE(filling, look.lastChange);
    EXPECT_LE(look.lastChange, filled + milliseconds(2));
}

// A compositor's paint may be carried out before any mark of the worker's:
// the server's own time, told every millisecond while asked for, bounds it
// from below with nothing of the worker's carried out.
TEST_F(WorkerDisplayTest, BoundsAnotherClientsDrawingByTheServersTimeToldBeforeIt)
{
    ASSERT_TRUE(m_worker.WatchesChanges());
    // The other client fills the panel a while after `set`; the look after
    // it: when it started filling, when it was done, and what the look said.
    struct Filled {
        Clock::time_point filling;
        Clock::time_point filled;
        WorkerDisplay::Look look;
    };
    bool white = false;
    auto fillAfter = [&](const std::function<void()>& set) {
        m_worker.LookAtScreen();
        set();
        std::this_thread::sleep_for(milliseconds(30));
        Filled f;
        f.filling = Clock::now();
        white = !white;
        m_other.Fill(m_panel, white);
        f.filled = Clock::now();
        std::this_thread::sleep_for(milliseconds(10));
        f.look = m_worker.LookAtScreen();
        return f;
    };

    // Told in the millisecond it read its clock in before the drawing (and
    // a coarse clock may lag by up to one more).
    Filled f = fillAfter([&] { m_worker.TellTimeFrom(Clock::now() + milliseconds(5)); });
    ASSERT_TRUE(f.look.changeTimed);
    EXPECT_LE(f.filling - milliseconds(2), f.look.firstChange);
    EXPECT_LE(f.look.firstChange, f.filled);
    EXPECT_LE(f.filling, f.look.lastChange);

    // No longer told: the look before bounds it again, not a time told
    // before the stop.
    f = fillAfter([&] { m_worker.StopTellingTime(); });
    ASSERT_TRUE(f.look.changeTimed);
    EXPECT_LE(f.look.firstChange, f.filling - milliseconds(20));

    // Set in the past, it is told from now on, not stepped up to now.
    f = fillAfter([&] { m_worker.TellTimeFrom(Clock::now() - std::chrono::hours(1)); });
    ASSERT_TRUE(f.look.changeTimed);
    EXPECT_LE(f.filling - milliseconds(2), f.look.firstChange);
    m_worker.StopTellingTime();
}

TEST_F(WorkerDisplayTest, IsToldOfEachDrawingAtThePanelsMiddleAfterItsLastLook)
{
    ASSERT_TRUE(m_worker.WatchesChanges()) << "Xvfb has the DAMAGE extension";
    m_worker.LookAtScreen();
    EXPECT_TRUE(StaysUntold()) << "nothing changed on the screen";

    // Elsewhere on the screen: not the panel's concern.
    m_other.Fill(m_elsewhere, true);
    EXPECT_TRUE(StaysUntold()) << "drawn away from the panel";

    // Over the panel's middle, by another client: told without a request,
    // and told until the next look.
    const Window cover = m_other.Map(130, 80, 20, 20);
    m_other.Fill(cover, true);
    ASSERT_TRUE(Within(milliseconds(2000), [&] { return m_worker.ScreenChanged(); }));
    EXPECT_TRUE(m_worker.ScreenChanged());
    m_worker.LookAtScreen();
    EXPECT_TRUE(StaysUntold());

    // Told again after that look, and for the worker's own flip once the
    // panel's middle is not covered.
    m_other.Fill(cover, false);
    ASSERT_TRUE(Within(milliseconds(2000), [&] { return m_worker.ScreenChanged(); }));
    m_worker.LookAtScreen();
    ASSERT_TRUE(m_worker.Draw(true, false).ok);
    EXPECT_TRUE(StaysUntold()) << "the copy is drawn under the other window";
    m_other.Unmap(cover);
    m_worker.LookAtScreen();
    ASSERT_TRUE(m_worker.Draw(false, false).ok);
    ASSERT_TRUE(Within(milliseconds(2000), [&] { return m_worker.ScreenChanged(); }));
    m_worker.LookAtScreen();
    EXPECT_TRUE(StaysUntold());

    // Between transfers what was told is dropped.
    ASSERT_TRUE(m_worker.Draw(true, false).ok);
    ASSERT_TRUE(m_worker.ScreenChanged());
    m_worker.DropChanges();
    EXPECT_TRUE(StaysUntold());
}

TEST_F(WorkerDisplayTest, AChangeBeforeALookIsInItAndNotToldAgain)
{
    ASSERT_TRUE(m_worker.WatchesChanges());
    m_worker.LookAtScreen();
    // Carried out before the next look, and told only as that look reads
    // the screen: the read shows it.
    m_other.Fill(m_panel, true);
    const WorkerDisplay::Look look = m_worker.LookAtScreen();
    EXPECT_EQ(look.picture, PanelPicture::Neither) << "the panel's window is all white";
    EXPECT_TRUE(look.changeTimed);
    EXPECT_TRUE(StaysUntold());
}

}  // namespace
