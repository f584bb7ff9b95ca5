// The real editor as a process: started with a private HOME, closed through
// its close box (WM_DELETE_WINDOW, as a window manager sends it).
#include <memory>
#include <optional>
#include <string>

#include "common/x11_window.h"
#include "driver/child_process.h"
#include "harness.h"

// Last: Xlib's macros would clash with names in the headers above.
#include <X11/Xlib.h>

using namespace driver;

namespace {

// The editor, started as the user starts it but with this HOME.
std::unique_ptr<ChildProcess> StartEditor(const std::string& home)
{
    ChildProcess::Options options;
    options.args = {HALVET_EXE, "ignored-argument.hlv"};
    options.setEnv = {"HOME=" + home};
    options.unsetEnv = {"XDG_CONFIG_HOME"};
    return std::make_unique<ChildProcess>(options);
}

// Its main window once it is on screen; 0 when it does not come.
XWindow MainWindowOf(XDisplay* display, const ChildProcess& editor)
{
    return WaitForXWindow(display, WindowQuery{"Halvet RGB Controller", editor.Pid()}, 20000);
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
    const std::string home = MakeTempDir("editor-home");
    DisplayConnection x;
    ASSERT_NE(x.display, nullptr);
    const std::unique_ptr<ChildProcess> editor = StartEditor(home);
    ASSERT_TRUE(editor->Started());
    const XWindow window = MainWindowOf(x.display, *editor);
    ASSERT_NE(window, 0u) << "no window titled \"Halvet RGB Controller\"";
    SendCloseBox(x.display, window);
    EXPECT_EQ(editor->Wait(20000), std::optional<int>(0));

    const std::string stored = ReadFile(home + "/.halvet");
    EXPECT_NE(stored.find("[HalvetControls/7316]"), std::string::npos) << stored;
    for (const char* key : {"Width=", "Height=", "PosX=", "PosY="}) {
        EXPECT_NE(stored.find(key), std::string::npos) << key << " in " << stored;
    }
}

TEST(Process, OpensWhereTheStoreSays)
{
    const std::string home = MakeTempDir("editor-home");
    WriteFile(home + "/.halvet", "[HalvetControls/7316]\nWidth=500\nHeight=600\nPosX=40\nPosY=50\n");
    DisplayConnection x;
    ASSERT_NE(x.display, nullptr);
    const std::unique_ptr<ChildProcess> editor = StartEditor(home);
    const XWindow window = MainWindowOf(x.display, *editor);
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
    EXPECT_EQ(editor->Wait(20000), std::optional<int>(0));
    // Nothing moved, so the same geometry is stored again.
    const std::string stored = ReadFile(home + "/.halvet");
    EXPECT_NE(stored.find("Width=500"), std::string::npos) << stored;
    EXPECT_NE(stored.find("PosX=40"), std::string::npos) << stored;
}
