#pragma once
// A private session bus for a test process, with test versions of the
// session's screen saver service and of the desktop portal: its own
// dbus-daemon, no service files, so nothing is started behind the test's
// back. Each service answers on a connection of its own, from GLib's main
// context (the toolkit's event loop runs it too).
//
// A test program adds the bus as a global environment, before anything in
// the process connects to a session bus:
//   testing::AddGlobalTestEnvironment(new testbus::PrivateSessionBus);

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gio/gio.h>
#include <gtest/gtest.h>

namespace testbus {

// The private bus's address, once it runs.
inline std::string g_busAddress;

// In the daemon, before it starts: it ends with the test process, also when
// that dies before its clean-up.
inline void EndWithParent(gpointer /*data*/)
{
    prctl(PR_SET_PDEATHSIG, SIGTERM);
}

// A dbus-daemon of the test's own for the whole process, in place of the
// session bus before anything in the process connects to one.
class PrivateSessionBus : public testing::Environment {
public:
    void SetUp() override
    {
        const char* home = std::getenv("HOME");  // the harness's private temporary HOME
        ASSERT_NE(home, nullptr);
        m_dir = std::string(home) + "/bus";
        g_mkdir_with_parents(m_dir.c_str(), 0700);
        const std::string config = m_dir + "/session.conf";
        std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                 "<busconfig>\n"
                                 "  <type>session</type>\n"
                                 "  <listen>unix:dir="
                              << m_dir
                              << "</listen>\n"
                                 "  <auth>EXTERNAL</auth>\n"
                                 "  <policy context=\"default\">\n"
                                 "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                                 "    <allow eavesdrop=\"true\"/>\n"
                                 "    <allow own=\"*\"/>\n"
                                 "  </policy>\n"
                                 "</busconfig>\n";

        const std::string configArg = "--config-file=" + config;
        gchar* argv[] = {const_cast<gchar*>("dbus-daemon"), const_cast<gchar*>(configArg.c_str()),
                         const_cast<gchar*>("--print-address"), const_cast<gchar*>("--nofork"), nullptr};
        gint out = -1;
        GError* error = nullptr;
        ASSERT_TRUE(g_spawn_async_with_pipes(
            nullptr, argv, nullptr,
            GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDERR_TO_DEV_NULL), EndWithParent,
            nullptr, &m_pid, nullptr, &out, nullptr, &error))
            << (error ? error->message : "");
        // The address is the daemon's first line, printed once it listens.
        std::string address;
        char c = 0;
        while (read(out, &c, 1) == 1 && c != '\n') {
            address += c;
        }
        close(out);
        ASSERT_FALSE(address.empty()) << "dbus-daemon printed no address";
        g_busAddress = address;
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }

    void TearDown() override
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
            g_spawn_close_pid(m_pid);
        }
    }

private:
    std::string m_dir;
    GPid m_pid = 0;
};

// A service on a connection of its own to the private bus: owns `name` and
// answers the methods of the objects it exports.
class TestService {
public:
    using Handler = std::function<void(const std::string& path, const std::string& method, GVariant* parameters,
                                       GDBusMethodInvocation* invocation)>;

    TestService(const char* name, Handler handler) : m_handler(std::move(handler))
    {
        GError* error = nullptr;
        m_bus =
            g_dbus_connection_new_for_address_sync(g_busAddress.c_str(),
                                                   GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                   nullptr, nullptr, &error);
        if (m_bus == nullptr) {
            ADD_FAILURE() << "cannot connect to the private bus: " << error->message;
            g_clear_error(&error);
            return;
        }
        // DBUS_NAME_FLAG_DO_NOT_QUEUE; 1: now the primary owner.
        GVariant* reply = g_dbus_connection_call_sync(
            m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", name, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        guint32 result = 0;
        if (reply != nullptr) {
            g_variant_get(reply, "(u)", &result);
            g_variant_unref(reply);
        }
        EXPECT_EQ(result, 1u) << "cannot own " << name;
        g_clear_error(&error);
    }

    ~TestService()
    {
        if (m_bus == nullptr) {
            return;
        }
        for (guint id : m_objects) {
            g_dbus_connection_unregister_object(m_bus, id);
        }
        for (GDBusNodeInfo* node : m_nodes) {
            g_dbus_node_info_unref(node);
        }
        g_dbus_connection_close_sync(m_bus, nullptr, nullptr);
        g_object_unref(m_bus);
    }

    TestService(const TestService&) = delete;
    TestService& operator=(const TestService&) = delete;

    GDBusConnection* Bus() const { return m_bus; }

    // Exports the first interface of `xml` at `path`.
    void Export(const std::string& path, const char* xml)
    {
        if (m_bus == nullptr) {
            return;
        }
        GError* error = nullptr;
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, &error);
        ASSERT_NE(node, nullptr) << error->message;
        m_nodes.push_back(node);
        static const GDBusInterfaceVTable vtable = {&TestService::OnMethodCall, nullptr, nullptr, {}};
        const guint id =
            g_dbus_connection_register_object(m_bus, path.c_str(), node->interfaces[0], &vtable, this, nullptr, &error);
        ASSERT_NE(id, 0u) << error->message;
        m_objects.push_back(id);
    }

private:
    static void OnMethodCall(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar* method,
                             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self)
    {
        static_cast<TestService*>(self)->m_handler(path, method, parameters, invocation);
    }

    Handler m_handler;
    GDBusConnection* m_bus = nullptr;
    std::vector<GDBusNodeInfo*> m_nodes;
    std::vector<guint> m_objects;
};

// Waits until the answers the service has given have reached the
// inhibitor and been handled: the service's connection writes them out, a
// round trip over the inhibitor's own connection (the process's session
// bus) comes back after them, and the main context runs what they queued.
inline void Settle(TestService& service)
{
    g_dbus_connection_flush_sync(service.Bus(), nullptr, nullptr);
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(session, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(session, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "GetId", nullptr, G_VARIANT_TYPE("(s)"),
                                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply != nullptr) {
        g_variant_unref(reply);
    }
    g_object_unref(session);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// A screen saver service with Inhibit and UnInhibit: the session's
// org.freedesktop.ScreenSaver, or MATE's org.mate.ScreenSaver. Counts the
// calls and their cookies. It can refuse, or hold its answers back until told.
class ScreenSaverService {
public:
    enum class Answer { AtOnce, Later, Refuse };
    enum class Desktop { Freedesktop, Mate };

    explicit ScreenSaverService(Answer answer = Answer::AtOnce, Desktop desktop = Desktop::Freedesktop)
        : m_answer(answer),
          m_service(desktop == Desktop::Mate ? "org.mate.ScreenSaver" : "org.freedesktop.ScreenSaver",
                    [this](const std::string&, const std::string& method, GVariant* parameters,
                           GDBusMethodInvocation* invocation) { OnCall(method, parameters, invocation); })
    {
        const bool mate = desktop == Desktop::Mate;
        const std::string name = mate ? "org.mate.ScreenSaver" : "org.freedesktop.ScreenSaver";
        const std::string xml = "<node><interface name='" + name +
                                "'>"
                                "<method name='Inhibit'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
                                "<arg type='u' direction='out'/></method>"
                                "<method name='UnInhibit'><arg type='u' direction='in'/></method>"
                                "</interface></node>";
        m_service.Export(mate ? "/org/mate/ScreenSaver" : "/org/freedesktop/ScreenSaver", xml.c_str());
    }

    // Answers an Inhibit held back.
    void AnswerHeld()
    {
        for (GDBusMethodInvocation* invocation : m_held) {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", m_nextCookie++));
        }
        m_held.clear();
    }

    std::vector<std::string> inhibits;  // "application / reason"
    std::vector<guint32> cookies;       // given out
    std::vector<guint32> uninhibited;   // given back
    std::size_t Held() const { return m_held.size(); }
    TestService& Service() { return m_service; }

private:
    void OnCall(const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation)
    {
        if (method == "Inhibit") {
            const gchar* application = nullptr;
            const gchar* reason = nullptr;
            g_variant_get(parameters, "(&s&s)", &application, &reason);
            inhibits.push_back(std::string(application) + " / " + reason);
            if (m_answer == Answer::Refuse) {
                g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.NotSupported",
                                                           "not here");
            } else if (m_answer == Answer::Later) {
                cookies.push_back(m_nextCookie);
                m_held.push_back(invocation);
            } else {
                cookies.push_back(m_nextCookie);
                g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", m_nextCookie++));
            }
        } else if (method == "UnInhibit") {
            guint32 cookie = 0;
            g_variant_get(parameters, "(u)", &cookie);
            uninhibited.push_back(cookie);
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }

    Answer m_answer;
    guint32 m_nextCookie = 41;
    std::vector<GDBusMethodInvocation*> m_held;
    TestService m_service;
};

// The desktop portal's Inhibit: each call gets a request object of its
// own, and closing that object ends the inhibition.
class PortalService {
public:
    explicit PortalService(bool answerLater = false)
        : m_answerLater(answerLater),
          m_service("org.freedesktop.portal.Desktop",
                    [this](const std::string& path, const std::string& method, GVariant* parameters,
                           GDBusMethodInvocation* invocation) { OnCall(path, method, parameters, invocation); })
    {
        m_service.Export("/org/freedesktop/portal/desktop",
                         "<node><interface name='org.freedesktop.portal.Inhibit'>"
                         "<method name='Inhibit'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
                         "<arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
                         "</interface></node>");
    }

    void AnswerHeld()
    {
        for (std::size_t i = 0; i < m_held.size(); ++i) {
            g_dbus_method_invocation_return_value(m_held[i], g_variant_new("(o)", m_heldHandles[i].c_str()));
        }
        m_held.clear();
        m_heldHandles.clear();
    }

    std::vector<std::string> inhibits;  // "window / flags / reason"
    std::vector<std::string> handles;   // given out
    std::vector<std::string> closed;    // closed by the caller
    std::size_t Held() const { return m_held.size(); }
    TestService& Service() { return m_service; }

private:
    void OnCall(const std::string& path, const std::string& method, GVariant* parameters,
                GDBusMethodInvocation* invocation)
    {
        if (method == "Inhibit") {
            const gchar* window = nullptr;
            guint32 flags = 0;
            GVariant* options = nullptr;
            g_variant_get(parameters, "(&su@a{sv})", &window, &flags, &options);
            const gchar* reason = "";
            g_variant_lookup(options, "reason", "&s", &reason);
            inhibits.push_back(std::string("\"") + window + "\" / " + std::to_string(flags) + " / " + reason);
            g_variant_unref(options);

            const std::string handle =
                "/org/freedesktop/portal/desktop/request/test/r" + std::to_string(handles.size());
            handles.push_back(handle);
            m_service.Export(handle,
                             "<node><interface name='org.freedesktop.portal.Request'>"
                             "<method name='Close'/></interface></node>");
            if (m_answerLater) {
                m_held.push_back(invocation);
                m_heldHandles.push_back(handle);
            } else {
                g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", handle.c_str()));
            }
        } else if (method == "Close") {
            closed.push_back(path);
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }

    bool m_answerLater;
    std::vector<GDBusMethodInvocation*> m_held;
    std::vector<std::string> m_heldHandles;
    TestService m_service;
};

}  // namespace testbus
