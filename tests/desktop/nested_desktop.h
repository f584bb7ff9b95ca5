#pragma once
// A Wayland desktop nested in the X server the bed runs on (DISPLAY): the
// compositor draws its output into a window there, and runs XWayland for
// the X clients, whose root window has no pixels. The programs of a user's
// session come with it, each ending when the object goes:
//  - GNOME: mutter 43 (`mutter --nested --wayland`, its output's size and
//    rate set by MUTTER_DEBUG_DUMMY_MODE_SPECS), a session bus of its own
//    (dbus-daemon), PipeWire and WirePlumber for its screen cast, and on
//    request the desktop portal, activated on that bus;
//  - weston with XWayland (`weston --backend=x11-backend.so --xwayland`).
// All of it in a runtime folder (XDG_RUNTIME_DIR) of its own. The X server
// outside, where the output shows, is what a receiver reads: the nested
// output lies at OutputX(), OutputY() on it.
// No test framework and no toolkit here.

#include <memory>
#include <string>
#include <vector>

#include "common/x11_window.h"
#include "driver/child_process.h"

namespace desktop {

class NestedDesktop {
public:
    enum class Compositor { Gnome, Weston };
    struct Options {
        Compositor compositor = Compositor::Gnome;
        int width = 1024;
        int height = 768;
        int refreshHz = 60;  // GNOME's only: weston's X11 output runs at 60
        // Also the desktop portal and its GNOME back end, started by the
        // bus when first asked (GNOME only).
        bool portal = false;
        std::string loadTool;  // desktop_load, which ends the programs with this process
        std::string workDir;   // an existing folder for the runtime folder and the programs' output
    };

    explicit NestedDesktop(Options options);
    ~NestedDesktop();
    NestedDesktop(const NestedDesktop&) = delete;
    NestedDesktop& operator=(const NestedDesktop&) = delete;

    // Everything runs and XWayland takes clients; otherwise Problem() says
    // why not.
    bool Ready() const { return m_problem.empty(); }
    const std::string& Problem() const { return m_problem; }
    std::string HelperOutput() const;
    // How long it took to start, in seconds.
    double StartSeconds() const { return m_startS; }

    // XWayland's display, and what an X client needs to be let in.
    const std::string& XDisplayName() const { return m_xDisplay; }
    // A connection of this process's to XWayland (XCloseDisplay it); nullptr
    // when it cannot be had. Not while another thread connects to an X
    // server.
    XDisplay* OpenXDisplay() const;
    const std::string& XAuthority() const { return m_xAuthority; }
    const std::string& WaylandDisplay() const { return m_waylandDisplay; }
    const std::string& RuntimeDir() const { return m_runtimeDir; }
    // The desktop's session bus (GNOME only; empty for weston).
    const std::string& BusAddress() const { return m_busAddress; }
    // The X server outside, and where the nested output lies on it.
    const std::string& OuterDisplay() const { return m_outerDisplay; }
    int OutputX() const { return m_outputX; }
    int OutputY() const { return m_outputY; }

    // The environment of a client of the desktop, as its session gives
    // it: DISPLAY (XWayland), XAUTHORITY, WAYLAND_DISPLAY, XDG_RUNTIME_DIR,
    // XDG_SESSION_TYPE, XDG_CURRENT_DESKTOP and the session bus; and, for
    // the bed's receiver, HALVET_OUTER_DISPLAY and HALVET_NESTED_AT ("X,Y").
    std::vector<std::string> ClientEnvironment() const;

    // Starts a program of the desktop's (found on PATH) in its client
    // environment, ending with this process; its output goes to
    // workDir/NAME.txt.
    std::unique_ptr<driver::ChildProcess> StartClient(const std::string& name,
                                                      const std::vector<std::string>& args) const;

private:
    bool StartBus();
    bool StartPipeWire();
    bool StartMutter();
    bool StartWeston();
    bool FindOutput(const std::string& title);
    driver::ChildProcess& Start(const std::string& name, const std::vector<std::string>& args,
                                const std::vector<std::string>& env);

    struct Helper {
        std::string name;
        std::unique_ptr<driver::ChildProcess> process;
    };

    Options m_options;
    std::string m_problem;
    double m_startS = 0;
    std::string m_runtimeDir;
    std::string m_busAddress;
    std::string m_waylandDisplay;
    std::string m_xDisplay;
    std::string m_xAuthority;
    std::string m_outerDisplay;
    int m_outputX = 0;
    int m_outputY = 0;
    std::vector<Helper> m_helpers;  // in the order started; ended in reverse
};

}  // namespace desktop
