/*
 * Brings up a nested desktop step by step and records where its output lies on the outer X server.
 * The constructor runs a chain of start steps, each of which launches a program and polls until it
 * answers, and the first step to fail ends the chain and leaves its reason in m_problem. Later
 * steps lean on earlier ones: PipeWire and mutter need the bus address, and the output's window
 * can be found only once the compositor runs. The display and authority found on the way then feed
 * the environment handed to clients. Started programs are kept in m_helpers in start order, which
 * the destructor reverses.
 */
#include "desktop/nested_desktop.h"
#include "desktop/wait_for.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include <gio/gio.h>

#include "common/file_bytes.h"
#include "common/x11_window.h"

// Last: Xlib's macros (None, Bool, Status) clash with C++ names.
#include <X11/Xlib.h>

namespace desktop {

namespace {

// mutter with its XWayland, PipeWire and the bus take some seconds on a
// loaded machine.
constexpr int kStartTimeoutMs = 30000;

// True for whatever stat can reach, sockets included, which is what the start steps wait for; an
// error of any kind counts as absent.
bool Exists(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

// Whether `name` has an owner on the bus at `address`.
bool HasOwner(const std::string& address, const char* name)
{
    // A private connection, not GLib's shared one, so each poll can open and close its own. The
    // message bus flag makes GLib send the Hello call, without which the bus daemon serves no
    // other request.
    GDBusConnection* bus =
        g_dbus_connection_new_for_address_sync(address.c_str(),
                                               GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                               nullptr, nullptr, nullptr);
    if (bus == nullptr) {
        return false;
    }
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    // Stays FALSE when the call fails or takes over 2 s, so a bus that does not answer reads as
    // "no owner yet" and the caller polls again.
    gboolean has = FALSE;
    if (reply != nullptr) {
        g_variant_get(reply, "(b)", &has);
        g_variant_unref(reply);
    }
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return has;
}

// A connection to an X server with this authority file. Xlib reads
// XAUTHORITY when it connects, so it is set for that moment alone, on the
// one thread that connects.
Display* OpenWithAuthority(const std::string& display, const std::string& authority)
{
    const char* before = std::getenv("XAUTHORITY");
    // Copied before setenv, which may invalidate the pointer getenv returned; after that `before`
    // serves only to tell whether the variable was set at all.
    const std::string saved = before != nullptr ? before : "";
    // An empty authority leaves XAUTHORITY as this process has it, which is how weston's XWayland
    // is reached.
    if (!authority.empty()) {
        setenv("XAUTHORITY", authority.c_str(), 1);
    }
    Display* connection = XOpenDisplay(display.c_str());
    // Unset and empty are different states, so a variable that was not there is removed again
    // instead of being left as "".
    if (before != nullptr) {
        setenv("XAUTHORITY", saved.c_str(), 1);
    } else {
        unsetenv("XAUTHORITY");
    }
    return connection;
}

// A completed connection says more than a socket file: the server has answered the handshake and
// let this authority in.
bool XServerTakesClients(const std::string& display, const std::string& authority)
{
    Display* connection = OpenWithAuthority(display, authority);
    if (connection == nullptr) {
        return false;
    }
    XCloseDisplay(connection);
    return true;
}

}  // namespace

NestedDesktop::NestedDesktop(Options options) : m_options(std::move(options))
{
    const auto began = std::chrono::steady_clock::now();
    const char* outer = std::getenv("DISPLAY");
    m_outerDisplay = outer != nullptr ? outer : "";
    if (m_outerDisplay.empty()) {
        m_problem = "no X server to nest the desktop in (DISPLAY)";
        return;
    }
    m_runtimeDir = m_options.workDir + "/runtime";
    std::filesystem::create_directories(m_runtimeDir);
    // The XDG base directory rules want a runtime folder open to its owner alone. The mode is set
    // afterwards because create_directories applies the umask's defaults.
    chmod(m_runtimeDir.c_str(), 0700);
    // Chosen here, before a compositor exists, because the bus is started first and passes the
    // name on to its services. The process id keeps beds running at the same time apart.
    m_waylandDisplay = "halvet-wayland-" + std::to_string(getpid());
    // The && chain stops at the first step that returns false, so no program is started on top of
    // one that failed.
    const bool started = m_options.compositor == Compositor::Gnome
                             ? StartBus() && StartPipeWire() && StartMutter() && FindOutput("mutter")
                             : StartWeston() && FindOutput("Weston Compositor - screen0");
    if (!started && m_problem.empty()) {
        m_problem = "the nested desktop did not start";
    }
    m_startS = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
}

NestedDesktop::~NestedDesktop()
{
    // The compositor first, the session's services after it.
    while (!m_helpers.empty()) {
        // One at a time from the back, since a vector does not promise in which order its own
        // destructor ends the elements.
        m_helpers.pop_back();
    }
}

std::string NestedDesktop::HelperOutput() const
{
    std::string output;
    for (const Helper& helper : m_helpers) {
        output += "--- " + helper.name + ":\n" + helper.process->Output();
    }
    return output;
}

// Returns without waiting for the program to be usable; the callers poll for that. The reference
// stays good while m_helpers grows, because the vector moves only the unique_ptr and not the
// process object.
driver::ChildProcess& NestedDesktop::Start(const std::string& name, const std::vector<std::string>& args,
                                           const std::vector<std::string>& env)
{
    driver::ChildProcess::Options options;
    // The program runs under the load tool: {"pipewire"} becomes loadTool, "run", "pipewire", with
    // its output in workDir/pipewire.txt.
    options.args = {m_options.loadTool, "run"};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.setEnv = env;
    options.setEnv.push_back("XDG_RUNTIME_DIR=" + m_runtimeDir);
    options.unsetEnv = {"WAYLAND_DISPLAY"};
    options.outputPath = m_options.workDir + "/" + name + ".txt";
    m_helpers.push_back({name, std::make_unique<driver::ChildProcess>(options)});
    return *m_helpers.back().process;
}

bool NestedDesktop::StartBus()
{
    const std::string socket = m_runtimeDir + "/bus";
    const std::string config = m_options.workDir + "/session-bus.conf";
    // The services Debian installs are started when first asked for only
    // where the portal is wanted; otherwise nothing starts behind the
    // bed's back.
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n"
                             "  <type>session</type>\n"
                             "  <listen>unix:path="
                          << socket << "</listen>\n"
                          << (m_options.portal ? "  <standard_session_servicedirs/>\n" : "")
                          << "  <auth>EXTERNAL</auth>\n"
                             "  <policy context=\"default\">\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n"
                             "    <allow own=\"*\"/>\n"
                             "  </policy>\n"
                             "</busconfig>\n";
    // The ofstream above is a temporary, closed at the end of its statement, so the configuration
    // is written out before dbus-daemon opens it.
    m_busAddress = "unix:path=" + socket;
    // What the services it starts need to find the desktop.
    driver::ChildProcess& bus = Start("dbus-daemon", {"dbus-daemon", "--config-file=" + config, "--nofork"},
                                      {"WAYLAND_DISPLAY=" + m_waylandDisplay, "XDG_CURRENT_DESKTOP=GNOME",
                                       "XDG_SESSION_TYPE=wayland", "DBUS_SESSION_BUS_ADDRESS=" + m_busAddress});
    // The wait also ends when the daemon exits, so a bad start is reported at once and not after
    // 30 s. The second look at the socket tells the two outcomes apart.
    if (!WaitFor([&] { return Exists(socket) || bus.Wait(0).has_value(); }, kStartTimeoutMs) || !Exists(socket)) {
        m_problem = "the session bus did not start: " + bus.Output();
        return false;
    }
    return true;
}

bool NestedDesktop::StartPipeWire()
{
    const std::vector<std::string> env = {"DBUS_SESSION_BUS_ADDRESS=" + m_busAddress};
    driver::ChildProcess& pipewire = Start("pipewire", {"pipewire"}, env);
    const std::string socket = m_runtimeDir + "/pipewire-0";
    if (!WaitFor([&] { return Exists(socket) || pipewire.Wait(0).has_value(); }, kStartTimeoutMs) || !Exists(socket)) {
        m_problem = "PipeWire did not start: " + pipewire.Output();
        return false;
    }
    // The session manager links a screen cast's consumer to its stream.
    driver::ChildProcess& manager = Start("wireplumber", {"wireplumber"}, env);
    // No socket is waited for here: still running after 200 ms counts as started, and a later exit
    // is not noticed by this step.
    if (manager.Wait(200).has_value()) {
        m_problem = "WirePlumber did not start: " + manager.Output();
        return false;
    }
    return true;
}

bool NestedDesktop::StartMutter()
{
    // With the default options this gives "1024x768@60".
    const std::string mode = std::to_string(m_options.width) + "x" + std::to_string(m_options.height) + "@" +
                             std::to_string(m_options.refreshHz);
    driver::ChildProcess& mutter =
        Start("mutter", {"mutter", "--nested", "--wayland", "--wayland-display=" + m_waylandDisplay},
              {"MUTTER_DEBUG_DUMMY_MODE_SPECS=" + mode, "DBUS_SESSION_BUS_ADDRESS=" + m_busAddress,
               "XDG_CURRENT_DESKTOP=GNOME", "XDG_SESSION_TYPE=wayland"});
    const std::regex display("Using public X11 display (:[0-9]+)");
    const bool up = WaitFor(
        [&] {
            // An exit ends the wait early with true; the check after the wait turns it into a
            // failure.
            if (mutter.Wait(0).has_value()) {
                return true;
            }
            std::smatch match;
            const std::string output = mutter.Output();
            // Found values are kept across polls, so the output is searched only until the
            // display's line has appeared.
            if (m_xDisplay.empty() && std::regex_search(output, match, display)) {
                m_xDisplay = match[1];
            }
            if (m_xAuthority.empty()) {
                // With an error code the iterator's constructor yields an empty range instead of
                // throwing when the folder cannot be read.
                std::error_code ignored;
                for (const auto& entry : std::filesystem::directory_iterator(m_runtimeDir, ignored)) {
                    if (entry.path().filename().string().rfind(".mutter-Xwaylandauth.", 0) == 0) {
                        m_xAuthority = entry.path().string();
                    }
                }
            }
            // Cheap tests first: the bus call and the X connection, both of which can block, are
            // tried only once the display and its cookie file are known.
            return !m_xDisplay.empty() && !m_xAuthority.empty() &&
                   HasOwner(m_busAddress, "org.gnome.Mutter.ScreenCast") &&
                   XServerTakesClients(m_xDisplay, m_xAuthority);
        },
        kStartTimeoutMs);
    if (!up || mutter.Wait(0).has_value()) {
        m_problem = "mutter did not start with XWayland and its screen cast: " + mutter.Output();
        return false;
    }
    // The bed's clients reach both X servers: XWayland with mutter's
    // cookie, the outer one (a receiver) with its own. An authority file
    // is a list of entries, so the two files one after the other are one.
    const char* outerAuthority = std::getenv("XAUTHORITY");
    const std::string both = m_runtimeDir + "/Xauthority";
    // Reads mutter's own file, so it must come before m_xAuthority is pointed at the joined one.
    // Without an outer XAUTHORITY the result holds mutter's entries alone.
    WriteFile(both, (outerAuthority != nullptr ? ReadFile(outerAuthority) : std::string()) + ReadFile(m_xAuthority));
    m_xAuthority = both;
    return true;
}

bool NestedDesktop::StartWeston()
{
    // An idle time of 0 keeps weston from blanking its output when no input comes.
    driver::ChildProcess& weston = Start(
        "weston",
        {"weston", "--backend=x11-backend.so", "--xwayland", "--socket=" + m_waylandDisplay,
         "--width=" + std::to_string(m_options.width), "--height=" + std::to_string(m_options.height), "--idle-time=0"},
        {});
    const std::regex listening("xserver listening on display (:[0-9]+)");
    const bool up = WaitFor(
        [&] {
            std::smatch match;
            const std::string output = weston.Output();
            if (m_xDisplay.empty() && std::regex_search(output, match, listening)) {
                m_xDisplay = match[1];
            }
            // No cookie file is looked for, so m_xAuthority stays empty on this path, as
            // m_busAddress does.
            return weston.Wait(0).has_value() || (!m_xDisplay.empty() && XServerTakesClients(m_xDisplay, ""));
        },
        kStartTimeoutMs);
    if (!up || weston.Wait(0).has_value()) {
        m_problem = "weston did not start with XWayland: " + weston.Output();
        return false;
    }
    return true;
}

bool NestedDesktop::FindOutput(const std::string& title)
{
    // Uses this process's own XAUTHORITY, which OpenWithAuthority has put back by now.
    Display* display = XOpenDisplay(m_outerDisplay.c_str());
    if (display == nullptr) {
        m_problem = "cannot open the outer X display " + m_outerDisplay;
        return false;
    }
    const XWindow window = WaitForXWindow(display, WindowQuery{title, 0}, kStartTimeoutMs);
    bool found = false;
    if (window != 0) {
        // The window may go between being found and being asked about, and Xlib's default handler
        // would end the process on that error. XTranslateCoordinates waits for its reply, so the
        // error has arrived when Caught() is read.
        const XErrorTrap trap;
        Window child = 0;
        // Maps the window's corner (0, 0) to root coordinates: contents that begin at 100, 50 on
        // the outer screen give m_outputX = 100 and m_outputY = 50. This is read once, so a later
        // move of the window is not followed.
        found =
            XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &m_outputX, &m_outputY, &child) &&
            !trap.Caught();
    }
    XCloseDisplay(display);
    if (!found) {
        m_problem = "the nested desktop's window \"" + title + "\" is not on " + m_outerDisplay;
    }
    return found;
}

XDisplay* NestedDesktop::OpenXDisplay() const
{
    return OpenWithAuthority(m_xDisplay, m_xAuthority);
}

std::vector<std::string> NestedDesktop::ClientEnvironment() const
{
    // The position is joined as "X,Y", for example HALVET_NESTED_AT=100,50.
    std::vector<std::string> env = {"DISPLAY=" + m_xDisplay,
                                    "WAYLAND_DISPLAY=" + m_waylandDisplay,
                                    "XDG_RUNTIME_DIR=" + m_runtimeDir,
                                    "XDG_SESSION_TYPE=wayland",
                                    "HALVET_OUTER_DISPLAY=" + m_outerDisplay,
                                    "HALVET_NESTED_AT=" + std::to_string(m_outputX) + "," + std::to_string(m_outputY)};
    // Only the GNOME path fills in the authority file and the bus address; under weston both are
    // empty and are left out.
    if (m_options.compositor == Compositor::Gnome) {
        env.push_back("XAUTHORITY=" + m_xAuthority);
        env.push_back("DBUS_SESSION_BUS_ADDRESS=" + m_busAddress);
        env.push_back("XDG_CURRENT_DESKTOP=GNOME");
    } else {
        env.push_back("XDG_CURRENT_DESKTOP=weston");
    }
    return env;
}

// The process belongs to the caller and is not added to m_helpers, so the destructor does not end
// it and HelperOutput() does not show it. Clients running side by side need different names, since
// the name alone picks the output file.
std::unique_ptr<driver::ChildProcess> NestedDesktop::StartClient(const std::string& name,
                                                                 const std::vector<std::string>& args) const
{
    driver::ChildProcess::Options options;
    options.args = {m_options.loadTool, "run"};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.setEnv = ClientEnvironment();
    options.outputPath = m_options.workDir + "/" + name + ".txt";
    return std::make_unique<driver::ChildProcess>(options);
}

}  // namespace desktop
