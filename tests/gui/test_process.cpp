// The real editor as a process: started with a private HOME, closed through
// its close box (WM_DELETE_WINDOW, as a window manager sends it).
#include "harness.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// Xlib's macros that clash with C++ names.
#undef None
#undef Bool
#undef Status

namespace {

class Editor {
public:
    explicit Editor(const std::string& home)
    {
        m_pid = fork();
        if (m_pid == 0) {
            setenv("HOME", home.c_str(), 1);
            unsetenv("XDG_CONFIG_HOME");
            execl(HALVET_EXE, HALVET_EXE, "ignored-argument.hlv", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Editor()
    {
        if (m_pid > 0 && !m_reaped) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    // Exit status, or nothing when it did not end in time.
    std::optional<int> Wait(int timeoutMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_reaped = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    bool m_reaped = false;
};

// The top-level X window of a process, found by its _NET_WM_PID and title.
Window FindWindow(Display* display, pid_t pid, const std::string& title)
{
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Window root = DefaultRootWindow(display);
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) {
        return 0;
    }
    for (unsigned i = 0; i < count && !found; ++i) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) == 0 /* Success */
            && data != nullptr) {
            const long windowPid = *reinterpret_cast<long*>(data);
            XFree(data);
            char* name = nullptr;
            if (windowPid == pid && XFetchName(display, children[i], &name) && name != nullptr) {
                if (title == name) {
                    found = children[i];
                }
                XFree(name);
            }
        }
    }
    if (children) {
        XFree(children);
    }
    return found;
}

Window WaitForWindow(Display* display, pid_t pid, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (Window w = FindWindow(display, pid, "Halvet RGB Controller")) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display, w, &attributes) && attributes.map_state == IsViewable) {
                return w;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}

void SendCloseBox(Display* display, Window window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

struct DisplayConnection {
    Display* display = XOpenDisplay(nullptr);
    ~DisplayConnection()
    {
        if (display) {
            XCloseDisplay(display);
        }
    }
};

}  // namespace

TEST(Process, CloseBoxEndsWithZeroAndStoresGeometry)
{
    const std::string home = harness::MakeTempDir("editor-home");
    DisplayConnection x;
    ASSERT_NE(x.display, nullptr);
    Editor editor(home);
    const Window window = WaitForWindow(x.display, editor.Pid(), 20000);
    ASSERT_NE(window, 0u) << "no window titled \"Halvet RGB Controller\"";
    SendCloseBox(x.display, window);
    EXPECT_EQ(editor.Wait(20000), std::optional<int>(0));

    const std::string stored = harness::ReadFile(home + "/.halvet");
    EXPECT_NE(stored.find("[HalvetControls/7316]"), std::string::npos) << stored;
    for (const char* key : {"Width=", "Height=", "PosX=", "PosY="}) {
        EXPECT_NE(stored.find(key), std::string::npos) << key << " in " << stored;
    }
}

TEST(Process, OpensWhereTheStoreSays)
{
    const std::string home = harness::MakeTempDir("editor-home");
    harness::WriteFile(home + "/.halvet", "[HalvetControls/7316]\nWidth=500\nHeight=600\nPosX=40\nPosY=50\n");
    DisplayConnection x;
    ASSERT_NE(x.display, nullptr);
    Editor editor(home);
    const Window window = WaitForWindow(x.display, editor.Pid(), 20000);
    ASSERT_NE(window, 0u);
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(x.display, window, &attributes));
    int rootX = 0;
    int rootY = 0;
    Window child = 0;
    XTranslateCoordinates(x.display, window, DefaultRootWindow(x.display), 0, 0, &rootX, &rootY, &child);
    EXPECT_EQ(rootX, 40);
    EXPECT_EQ(rootY, 50);
    EXPECT_EQ(attributes.width, 500);
    EXPECT_EQ(attributes.height, 600);
    SendCloseBox(x.display, window);
    EXPECT_EQ(editor.Wait(20000), std::optional<int>(0));
    // Nothing moved, so the same geometry is stored again.
    const std::string stored = harness::ReadFile(home + "/.halvet");
    EXPECT_NE(stored.find("Width=500"), std::string::npos) << stored;
    EXPECT_NE(stored.find("PosX=40"), std::string::npos) << stored;
}
