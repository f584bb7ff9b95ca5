/*
 * Puts one chosen test condition on the X server and takes it away again when the Desktop goes.
 * The constructor opens a display connection and hands over to one starter, which runs load tool
 * processes, a nested desktop or the xscreensaver daemon, or sets the server's own saver. A
 * starter that fails leaves its reason in m_problem, the text Ready() judges by, so the
 * constructor ignores the returned bools. The destructor stops what was started before it closes
 * the connection. The free functions at the end read or reset saver state on a connection the
 * caller owns.
 */
#include "desktop/desktop.h"
#include "desktop/wait_for.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "common/file_bytes.h"
#include "common/x11_pixels.h"

// Last: Xlib's macros (None, Bool, Status) clash with C++ names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace desktop {

namespace {

// Bounds one wait, not a whole start: StartCompositor waits twice in a row and may take about 20 s
// before it gives up.
constexpr int kReadyTimeoutMs = 10000;
// Where the frames go on the 1280x1024 screen: its bottom right corner,
// clear of the editor's windows, which the X server puts at the top left.
constexpr int kFramesX = 640;
// A 640x480 frame put here ends at 640 + 640 = 1280 and 544 + 480 = 1024, exactly the screen's
// edges, so a larger offset would push part of it off the screen.
constexpr int kFramesY = 544;

struct Named {
    Condition condition;
    const char* name;
};
// The one table behind AllConditions, ConditionName and ConditionNamed. Its order is the order
// AllConditions returns, and a condition left out of it can be neither listed nor asked for by
// name.
constexpr Named kNames[] = {
    {Condition::Plain, "plain"},
    {Condition::Compositor, "compositor"},
    {Condition::Frames, "frames"},
    {Condition::Pointer, "pointer"},
    {Condition::Busy, "busy"},
    {Condition::Saver, "saver"},
    {Condition::XScreenSaver, "xscreensaver"},
    {Condition::GnomeWayland60, "gnome-wayland60"},
    {Condition::GnomeWayland40, "gnome-wayland40"},
    {Condition::GnomeWayland30, "gnome-wayland30"},
    {Condition::Weston, "weston"},
    {Condition::Frames60, "frames60"},
    {Condition::Frames40, "frames40"},
    {Condition::Frames30, "frames30"},
};

}  // namespace

std::vector<Condition> AllConditions()
{
    std::vector<Condition> all;
    for (const Named& named : kNames) {
        all.push_back(named.condition);
    }
    return all;
}

std::string ConditionName(Condition condition)
{
    for (const Named& named : kNames) {
        if (named.condition == condition) {
            return named.name;
        }
    }
    // Reached only for a value that has no row in kNames. ConditionNamed does not take "?" back.
    return "?";
}

std::optional<Condition> ConditionNamed(const std::string& name)
{
    for (const Named& named : kNames) {
        // Compares the whole text and its case, so "frames" does not match the row "frames60".
        if (name == named.name) {
            return named.condition;
        }
    }
    return std::nullopt;
}

std::optional<int> FrameRateHz(Condition condition)
{
    switch (condition) {
        case Condition::Frames60:
            return 60;
        case Condition::Frames40:
            return 40;
        case Condition::Frames30:
            return 30;
        // Frames and the GNOME conditions end here too: this rate is that of the bed's own frame
        // compositor, not of a client's uploads or a nested output.
        default:
            return std::nullopt;
    }
}

Desktop::Desktop(Condition condition, std::string loadTool, std::string workDir)
    : m_condition(condition), m_loadTool(std::move(loadTool)), m_workDir(std::move(workDir))
{
    // Opened before any starter runs, because StartCompositor and ArmSaver talk to the server
    // through it. When it fails nothing is started, and the destructor skips its X calls.
    m_display = XOpenDisplay(nullptr);
    if (m_display == nullptr) {
        m_problem = "cannot open the X display";
        return;
    }
    switch (condition) {
        case Condition::Plain:
            break;
        case Condition::Compositor:
            StartCompositor();
            break;
        case Condition::Frames:
            StartHelper("frames", {"frames", std::to_string(kFramesX), std::to_string(kFramesY)});
            break;
        case Condition::Pointer: {
            // The editor's windows: their titles begin with its name. A
            // benchmark may name fewer in HALVET_POINTER_TITLE.
            const char* title = std::getenv("HALVET_POINTER_TITLE");
            // An empty variable counts as unset, so both give "Halvet".
            StartHelper("pointer", {"pointer", title != nullptr && *title != '\0' ? title : "Halvet"});
            break;
        }
        case Condition::Busy:
            // The && keeps the second burner from starting once the first has failed, so m_problem
            // still names the first failure.
            StartHelper("burner 1", {"burn"}) && StartHelper("burner 2", {"burn"});
            break;
        case Condition::Saver:
            ArmSaver();
            break;
        case Condition::XScreenSaver:
            StartXScreenSaver();
            break;
        case Condition::GnomeWayland60:
            StartNested(NestedDesktop::Compositor::Gnome, 60);
            break;
        case Condition::GnomeWayland40:
            StartNested(NestedDesktop::Compositor::Gnome, 40);
            break;
        case Condition::GnomeWayland30:
            StartNested(NestedDesktop::Compositor::Gnome, 30);
            break;
        case Condition::Weston:
            StartNested(NestedDesktop::Compositor::Weston, 60);
            break;
        // FrameRateHz has a value for exactly these three labels, which is why its result is
        // dereferenced without a check. A label added here needs its case there as well.
        case Condition::Frames60:
        case Condition::Frames40:
        case Condition::Frames30:
            // It says "ready" once it has taken the screen over and painted it.
            StartHelper("frame compositor", {"compositor", std::to_string(*FrameRateHz(condition))});
            break;
    }
}

// On failure m_nested is kept, not reset, so that HelperOutput can still show what the nested
// desktop wrote.
bool Desktop::StartNested(NestedDesktop::Compositor compositor, int refreshHz)
{
    NestedDesktop::Options options;
    options.compositor = compositor;
    options.refreshHz = refreshHz;
    options.loadTool = m_loadTool;
    options.workDir = m_workDir + "/nested";
    std::filesystem::create_directories(options.workDir);
    m_nested = std::make_unique<NestedDesktop>(options);
    if (!m_nested->Ready()) {
        m_problem = m_nested->Problem();
        return false;
    }
    return true;
}

std::vector<std::string> Desktop::ClientEnvironment() const
{
    return m_nested ? m_nested->ClientEnvironment() : std::vector<std::string>();
}

// The connection closes last, so the saver settings can still be put back and the server keeps a
// client while the helpers go.
Desktop::~Desktop()
{
    m_nested.reset();
    m_xscreensaver.reset();
    m_helpers.clear();  // each ChildProcess kills its process
    if (m_display != nullptr) {
        // Set only once ArmSaver has stored the old values; without this check the zeros m_saved
        // starts with would be written to the server as settings.
        if (m_saverSet) {
            XSetScreenSaver(m_display, m_saved[0], m_saved[1], m_saved[2], m_saved[3]);
            XForceScreenSaver(m_display, ScreenSaverReset);
        }
        XCloseDisplay(m_display);
    }
}

// Joins the outputs under a heading for each helper. A helper that failed to start is included,
// since StartHelper stores it before checking it.
std::string Desktop::HelperOutput() const
{
    std::string output;
    for (const Helper& helper : m_helpers) {
        output += "--- " + helper.name + ":\n" + helper.process->Output();
    }
    if (m_xscreensaver) {
        output += "--- xscreensaver:\n" + m_xscreensaver->Output();
    }
    if (m_nested) {
        output += m_nested->HelperOutput();
    }
    return output;
}

bool Desktop::StartXScreenSaver()
{
    m_xscreensaver = std::make_unique<XScreenSaverDaemon>(m_loadTool, m_workDir, kXScreenSaverTimeoutS);
    if (!m_xscreensaver->Ready()) {
        m_problem = m_xscreensaver->Problem();
        return false;
    }
    return true;
}

// Writes the settings file first and then starts the daemon with HOME pointing at it, so the
// daemon finds its settings from the start. Returns once the daemon's status shows on the root
// window, or with m_problem set.
XScreenSaverDaemon::XScreenSaverDaemon(const std::string& loadTool, const std::string& workDir, int timeoutS)
    : m_home(workDir + "/xscreensaver-home")
{
    std::filesystem::create_directories(m_home);
    char timeout[32];
    // Hours, minutes and seconds: 60 gives "0:01:00", and 3725 gives "1:02:05".
    std::snprintf(timeout, sizeof timeout, "%d:%02d:%02d", timeoutS / 3600, timeoutS / 60 % 60, timeoutS % 60);
    WriteFile(m_home + "/.xscreensaver", std::string("timeout:\t") + timeout +
                                             "\n"
                                             "cycle:\t0:10:00\n"
                                             "lock:\tFalse\n"
                                             "mode:\tblank\n"
                                             "dpmsEnabled:\tFalse\n"
                                             "splash:\tFalse\n");
    driver::ChildProcess::Options options;
    options.args = {loadTool, "run", "xscreensaver", "-no-splash", "-verbose"};
    options.setEnv = {"HOME=" + m_home};
    options.outputPath = workDir + "/xscreensaver.txt";
    m_process = std::make_unique<driver::ChildProcess>(options);
    // A connection for this wait alone, closed again below whether or not the daemon came up.
    XDisplay* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        m_problem = "cannot open the X display";
        return;
    }
    // The wait also ends when the process exits, so a daemon that dies at once does not cost the
    // full timeout. That is why the status is asked for once more afterwards: the end of the wait
    // alone does not mean it runs.
    const bool up =
        m_process->Started() &&
        WaitFor([&] { return XScreenSaverRuns(display) || m_process->Wait(0).has_value(); }, kReadyTimeoutMs) &&
        XScreenSaverRuns(display);
    XCloseDisplay(display);
    if (!up) {
        m_problem = "xscreensaver did not start: " + m_process->Output();
    }
}

XScreenSaverDaemon::~XScreenSaverDaemon() = default;

std::string XScreenSaverDaemon::Output() const
{
    return m_process ? m_process->Output() : std::string();
}

// Blocks for up to 10 s. A command that is still running then leaves the optional empty, which
// does not equal 0, so a timeout counts as failure just as a nonzero exit status does.
bool XScreenSaverDaemon::Command(const std::string& command) const
{
    driver::ChildProcess::Options options;
    options.args = {"/usr/bin/xscreensaver-command", command};
    options.setEnv = {"HOME=" + m_home};
    options.outputPath = m_home + "/command.txt";
    driver::ChildProcess run(options);
    return run.Started() && run.Wait(10000) == 0;
}

namespace {

// A property of 32-bit items on a window; empty when it is not there.
std::vector<long> Property32(XDisplay* display, Window window, const char* name, Atom type)
{
    std::vector<long> items;
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* value = nullptr;
    // Asks for 16 units of 32 bits, so a longer property is cut to its first 16 items.
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 16, False, type, &actualType, &format,
                           &count, &after, &value) == Success &&
        value != nullptr) {
        // Xlib hands items of format 32 over as an array of long, even where long has 64 bits;
        // reading them as 32-bit integers would give wrong items there.
        if (actualType == type && format == 32) {
            const long* data = reinterpret_cast<const long*>(value);
            items.assign(data, data + count);
        }
        // Freed whenever Xlib returned a buffer, also when the type or format did not match and
        // nothing was copied.
        XFree(value);
    }
    return items;
}

}  // namespace

bool XScreenSaverRuns(XDisplay* display)
{
    // Its daemon keeps its status on the root window from the start.
    return !Property32(display, DefaultRootWindow(display), "_SCREENSAVER_STATUS", XA_INTEGER).empty();
}

bool XScreenSaverBlanked(XDisplay* display)
{
    // The first item is 0 while the screen is not blanked, else how it is.
    const std::vector<long> status = Property32(display, DefaultRootWindow(display), "_SCREENSAVER_STATUS", XA_INTEGER);
    // Without a status there is no first item to read, so a missing daemon counts as not blanked.
    return !status.empty() && status[0] != 0;
}

// Needs at least one argument, as the first decides whether to wait for "ready". Each helper
// writes to a file named after it, so two helpers of one Desktop need different names.
bool Desktop::StartHelper(const std::string& name, const std::vector<std::string>& args)
{
    driver::ChildProcess::Options options;
    options.args = {m_loadTool};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.outputPath = m_workDir + "/" + name + ".txt";
    for (char& c : options.outputPath) {
        c = c == ' ' ? '-' : c;
    }
    // Stored before it is known to run, so that its output can be reported and the destructor ends
    // it. The reference below is to the process on the heap, not to the vector's element, so it
    // would outlast a growth of the vector.
    m_helpers.push_back({name, std::make_unique<driver::ChildProcess>(options)});
    driver::ChildProcess& helper = *m_helpers.back().process;
    const bool announces = args.front() != "run";
    // Looks for an exit as well, so a helper that ends without a word is noticed at once instead
    // of after the timeout.
    auto readyOrEnded = [&] {
        return helper.Output().find("ready\n") != std::string::npos || helper.Wait(0).has_value();
    };
    const bool ready = helper.Started() && (!announces || WaitFor(readyOrEnded, kReadyTimeoutMs));
    // A helper that said "ready" and then ended has failed too. For "run" this is only a look
    // right after the start, so StartCompositor goes on to check for signs of picom itself.
    if (!ready || helper.Wait(0).has_value()) {
        m_problem = name + " did not start: " + helper.Output();
        return false;
    }
    return true;
}

bool Desktop::StartCompositor()
{
    // No configuration file: picom's defaults (no shadows, no fading), so the
    // panel shows as the editor draws it, through the compositor.
    if (!StartHelper("picom", {"run", "picom", "--backend", "xrender", "--config", "/dev/null"})) {
        return false;
    }
    const Atom selection = XInternAtom(m_display, "_NET_WM_CM_S0", False);
    if (!WaitFor([&] { return XGetSelectionOwner(m_display, selection) != 0; }, kReadyTimeoutMs)) {
        m_problem = "picom did not take over the screen: " + m_helpers.back().process->Output();
        return false;
    }
    // It owns the selection before it redirects the windows and paints.
    // Until then a window mapped now would be redirected under its feet
    // (its contents lost to its background), so wait until the compositor
    // paints: a half transparent probe shows blended with what is under
    // it, which only a compositor does. The probe is the opposite of what
    // is under it, so the blend differs from both.
    const int screen = DefaultScreen(m_display);
    // The probe is a 16 pixel square in the bottom right corner, read at its middle: on a
    // 1280x1024 screen it lies at 1264,1008 and the pixel read is 1272,1016.
    const int x = DisplayWidth(m_display, screen) - 16;
    const int y = DisplayHeight(m_display, screen) - 16;
    const std::optional<RgbPixels> under = ReadScreenPixels(m_display, x + 8, y + 8, 1, 1);
    // A pixel that cannot be read counts as dark and gets a white probe.
    const bool white = !under || under->Brightness(0, 0) < 0.5;
    const unsigned long colour = white ? WhitePixel(m_display, screen) : BlackPixel(m_display, screen);
    const Window probe = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), x, y, 16, 16, 0, colour, colour);
    // About half of 0xFFFFFFFF, which is fully opaque. It is an unsigned long because Xlib takes
    // format 32 data as longs.
    const unsigned long halfOpaque = 0x7FFFFFFFul;
    XChangeProperty(m_display, probe, XInternAtom(m_display, "_NET_WM_WINDOW_OPACITY", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&halfOpaque), 1);
    // Mapped only after the opacity is set, so the compositor never has an opaque probe to paint.
    XMapWindow(m_display, probe);
    XSync(m_display, False);
    // An unblended probe reads as its own colour, a difference of 0, and the wait goes on. Over
    // black, a white probe blends to about 0.5, which is 0.5 away from 1.0. The closest case is a
    // ground of about 0.5, where the blend is still some 0.25 away, above the limit of 0.2.
    const bool painting = WaitFor(
        [&] {
            const std::optional<RgbPixels> pixel = ReadScreenPixels(m_display, x + 8, y + 8, 1, 1);
            return pixel && std::abs(pixel->Brightness(0, 0) - (white ? 1.0 : 0.0)) > 0.2;
        },
        kReadyTimeoutMs);
    // Removed before the result is looked at, so a failed wait leaves no probe on the screen
    // either.
    XDestroyWindow(m_display, probe);
    XSync(m_display, False);
    if (!painting) {
        m_problem = "picom does not paint the screen: " + m_helpers.back().process->Output();
        return false;
    }
    return true;
}

bool Desktop::ArmSaver()
{
    int eventBase = 0;
    int errorBase = 0;
    if (!XScreenSaverQueryExtension(m_display, &eventBase, &errorBase)) {
        m_problem = "the X server has no screen saver extension";
        return false;
    }
    // Must come before the new settings are made, or the destructor would put back the bed's own
    // values. The four slots are in the order XSetScreenSaver takes them.
    XGetScreenSaver(m_display, &m_saved[0], &m_saved[1], &m_saved[2], &m_saved[3]);
    // xset s 6 0; xset s noblank: covers the screen with the saver's pattern.
    XSetScreenSaver(m_display, kSaverTimeoutS, 0, DontPreferBlanking, AllowExposures);
    // Set before the check below, so the old settings come back even when that check fails.
    m_saverSet = true;
    ResetIdle(m_display);
    if (!SaverIsArmed(m_display)) {
        m_problem = "the X server's saver did not take the settings";
        return false;
    }
    return true;
}

void ResetIdle(XDisplay* display)
{
    XForceScreenSaver(display, ScreenSaverReset);
    // Waits until the server has carried out the reset, so a caller can time the idle period from
    // the return.
    XSync(display, False);
}

bool SaverIsOn(XDisplay* display)
{
    XScreenSaverInfo info{};
    return XScreenSaverQueryInfo(display, DefaultRootWindow(display), &info) && info.state == ScreenSaverOn;
}

bool SaverIsArmed(XDisplay* display)
{
    XScreenSaverInfo info{};
    int timeout = 0;
    int interval = 0;
    int blanking = 0;
    int exposures = 0;
    XGetScreenSaver(display, &timeout, &interval, &blanking, &exposures);
    // Both sources must agree: a timeout above zero and a state other than disabled. A saver that
    // already covers the screen counts as armed too, and a failed query as not armed.
    return timeout > 0 && XScreenSaverQueryInfo(display, DefaultRootWindow(display), &info) &&
           info.state != ScreenSaverDisabled;
}

}  // namespace desktop
