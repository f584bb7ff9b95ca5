#pragma once
// The desktop test bed's conditions: what a desktop does beside the editor,
// brought to the X server the test or benchmark runs on (DISPLAY) for as
// long as a Desktop lives. The helpers it starts are killed when it goes,
// and each of them also ends with this process whichever way it ends.
// No test framework and no toolkit here.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/x11_window.h"
#include "desktop/nested_desktop.h"
#include "driver/child_process.h"

namespace desktop {

class XScreenSaverDaemon;

enum class Condition {
    Plain,         // nothing but the X server
    Compositor,    // a compositing manager (picom, xrender backend)
    Frames,        // another client uploading 640x480 frames 60 times a second
    Pointer,       // the pointer sweeping over the windows, 100 moves a second
    Busy,          // both cores busy (two CPU burners)
    Saver,         // the X server's saver set to cover the screen after 6 s without input
    XScreenSaver,  // Debian's xscreensaver daemon, blanking the screen after 1 minute without input
    // Wayland desktops nested in the X server, their clients on XWayland:
    GnomeWayland60,  // GNOME's mutter 43, its output at 60 Hz, with its PipeWire session
    GnomeWayland40,  // the same at 40 Hz
    GnomeWayland30,  // the same at 30 Hz
    Weston,          // weston with XWayland
    // A screen that shows changes only at its frames, 60, 40 or 30 a
    // second: the bed's own compositing manager paints it only at frame
    // ticks, on whole multiples of the period on the monotonic clock.
    Frames60,
    Frames40,
    Frames30,
};

// Every condition, in the order the benchmark prints them.
std::vector<Condition> AllConditions();
// "plain", "compositor", "frames", "pointer", "busy", "saver", "xscreensaver",
// "gnome-wayland60", "gnome-wayland40", "gnome-wayland30", "weston", "frames60",
// "frames40", "frames30".
std::string ConditionName(Condition condition);
std::optional<Condition> ConditionNamed(const std::string& name);
// The screen's frame rate under a condition with frames; else none.
std::optional<int> FrameRateHz(Condition condition);
// The environment variable through which desktop_bed tells the command it
// runs the frame rate of its condition (unset without frames).
inline const char kFrameRateVariable[] = "HALVET_FRAME_HZ";

// The saver's idle time under Condition::Saver, as `xset s 6 0` sets it.
constexpr int kSaverTimeoutS = 6;
// xscreensaver's idle time under Condition::XScreenSaver.
constexpr int kXScreenSaverTimeoutS = 60;

// xscreensaver as a user runs it, on the X server in DISPLAY: its daemon,
// in blank mode, blanking the screen after `timeoutS` without input (it
// takes 15 s and more), with its settings in a HOME of its own under
// `workDir`. Its D-Bus helper finds no system bus and ends, as on any
// session without one. Killed when the object goes.
class XScreenSaverDaemon {
public:
    XScreenSaverDaemon(const std::string& loadTool, const std::string& workDir, int timeoutS);
    ~XScreenSaverDaemon();
    XScreenSaverDaemon(const XScreenSaverDaemon&) = delete;
    XScreenSaverDaemon& operator=(const XScreenSaverDaemon&) = delete;

    // It runs and watches the screen; otherwise Problem() says why not.
    bool Ready() const { return m_problem.empty(); }
    const std::string& Problem() const { return m_problem; }
    std::string Output() const;
    // Runs `xscreensaver-command` with `command` ("-activate" blanks the
    // screen now); true when it succeeded.
    bool Command(const std::string& command) const;

private:
    std::string m_home;
    std::string m_problem;
    std::unique_ptr<driver::ChildProcess> m_process;
};

// xscreensaver's daemon window is there.
bool XScreenSaverRuns(XDisplay* display);
// xscreensaver blanks the screen now.
bool XScreenSaverBlanked(XDisplay* display);

class Desktop {
public:
    // `loadTool`: the path of desktop_load; `workDir`: an existing folder
    // for the helpers' output.
    Desktop(Condition condition, std::string loadTool, std::string workDir);
    // Stops the helpers and gives the X server its saver settings back.
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    Condition GetCondition() const { return m_condition; }
    // The condition holds; otherwise Problem() says why not.
    bool Ready() const { return m_problem.empty(); }
    const std::string& Problem() const { return m_problem; }
    // What the helpers have written, for a failure's message.
    std::string HelperOutput() const;
    // The xscreensaver daemon under Condition::XScreenSaver, else none.
    const XScreenSaverDaemon* XScreenSaver() const { return m_xscreensaver.get(); }
    // The nested Wayland desktop under its conditions, else none.
    const NestedDesktop* Nested() const { return m_nested.get(); }
    // What the programs run under the condition need beside this
    // process's environment: the nested desktop's client environment
    // (XWayland's DISPLAY among it); nothing for the others.
    std::vector<std::string> ClientEnvironment() const;

private:
    struct Helper {
        std::string name;
        std::unique_ptr<driver::ChildProcess> process;
    };

    // Starts desktop_load with `args` and waits for its "ready" (for `run`,
    // which says nothing, only until it runs).
    bool StartHelper(const std::string& name, const std::vector<std::string>& args);
    bool StartCompositor();
    bool ArmSaver();
    bool StartXScreenSaver();
    bool StartNested(NestedDesktop::Compositor compositor, int refreshHz);

    Condition m_condition;
    std::string m_loadTool;
    std::string m_workDir;
    std::string m_problem;
    // The bed's own connection, open while the condition holds: the X
    // server resets the saver's settings when its last client goes.
    XDisplay* m_display = nullptr;
    bool m_saverSet = false;
    int m_saved[4] = {};  // timeout, interval, blanking, exposures
    std::vector<Helper> m_helpers;
    std::unique_ptr<XScreenSaverDaemon> m_xscreensaver;
    std::unique_ptr<NestedDesktop> m_nested;
};

// As a key press or a click would: the X server's saver counts its idle
// time from now, and a saver that is on goes off.
void ResetIdle(XDisplay* display);
// The X server's saver covers the screen now.
bool SaverIsOn(XDisplay* display);
// It will come on after some time without input: set, and held off by no one.
bool SaverIsArmed(XDisplay* display);

}  // namespace desktop
