#include "programmer/screen_awake.h"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <gio/gio.h>

// After GDK's X11 header: these need Xlib's types.
#include <X11/Xatom.h>
#include <X11/extensions/scrnsaver.h>

#include "programmer/xscreensaver.h"

// The session's screen saver service (freedesktop), and the desktop portal
// that stands in for it where the session has none (sandboxes, some
// Wayland desktops).
namespace {

constexpr const char* kScreenSaverName = "org.freedesktop.ScreenSaver";
constexpr const char* kScreenSaverPath = "/org/freedesktop/ScreenSaver";
constexpr const char* kScreenSaverInterface = "org.freedesktop.ScreenSaver";
// MATE's screen saver answers the same calls under a name of its own.
constexpr const char* kMateName = "org.mate.ScreenSaver";
constexpr const char* kMatePath = "/org/mate/ScreenSaver";
constexpr const char* kMateInterface = "org.mate.ScreenSaver";
constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kPortalInhibit = "org.freedesktop.portal.Inhibit";
constexpr const char* kPortalRequest = "org.freedesktop.portal.Request";
// The portal's flag for "the session going idle" (blanking, locking).
constexpr guint32 kPortalInhibitIdle = 8;
// No call waits for these; they only bound how long an answer may take.
constexpr int kCallTimeoutMs = 10000;
// How often xscreensaver is told to stay off. It blanks after a minute
// without input at the least (and takes timeouts down to 15 s).
constexpr guint kXScreenSaverEveryS = 10;

// GDK's own X connection, or none on other display systems.
Display* XDisplayOfGdk()
{
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) {
        return nullptr;
    }
    return gdk_x11_display_get_xdisplay(display);
}

// A session bus to ask: the address the session gave, or the usual socket
// in the runtime folder. Without either, GIO would start a bus of its own
// for the display, and no screen saver service could be listening there.
bool HasSessionBus()
{
    const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0') {
        return true;
    }
    gchar* socket = g_build_filename(g_get_user_runtime_dir(), "bus", nullptr);
    const bool exists = g_file_test(socket, G_FILE_TEST_EXISTS);
    g_free(socket);
    return exists;
}

// The extension's suspend exists from version 1.1 on; it holds off both the
// saver and the display's power saving, for as long as this client asks.
bool CanSuspendXSaver(Display* display)
{
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    return XScreenSaverQueryExtension(display, &eventBase, &errorBase) &&
           XScreenSaverQueryVersion(display, &major, &minor) && (major > 1 || (major == 1 && minor >= 1));
}

}  // namespace

struct ScreenAwake::Request {
    std::string application;
    std::string reason;
    // Release was asked for: an answer that still arrives is given back.
    bool released = false;
    GDBusConnection* bus = nullptr;  // a reference of our own once connected
    bool hasCookie = false;          // the session service's
    guint32 cookie = 0;
    bool hasMateCookie = false;  // MATE's screen saver's
    guint32 mateCookie = 0;
    std::string portalHandle;  // the portal's request object

    ~Request()
    {
        if (bus != nullptr) {
            g_object_unref(bus);
        }
    }
};

namespace {

using SharedRequest = std::shared_ptr<ScreenAwake::Request>;

// The user data of one asynchronous step: keeps the request alive until the
// answer has arrived, whether or not the ScreenAwake still exists.
gpointer Keep(const SharedRequest& request)
{
    return new SharedRequest(request);
}

SharedRequest Take(gpointer data)
{
    SharedRequest* kept = static_cast<SharedRequest*>(data);
    SharedRequest request = *kept;
    delete kept;
    return request;
}

// Nobody waits for the answers of the two calls that give a request back,
// but they take a callback all the same: a call under way keeps the
// connection alive, so the message goes out even when the last request
// using the connection ends right after it.
void OnGivenBack(GObject* source, GAsyncResult* result, gpointer /*data*/)
{
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    if (reply != nullptr) {
        g_variant_unref(reply);
    }
}

// The session's screen saver service, or MATE's.
struct SaverService {
    const char* name;
    const char* path;
    const char* interface;
};
constexpr SaverService kSessionSaver{kScreenSaverName, kScreenSaverPath, kScreenSaverInterface};
constexpr SaverService kMateSaver{kMateName, kMatePath, kMateInterface};

void UnInhibit(GDBusConnection* bus, const SaverService& service, guint32 cookie)
{
    g_dbus_connection_call(bus, service.name, service.path, service.interface, "UnInhibit",
                           g_variant_new("(u)", cookie), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs,
                           nullptr, OnGivenBack, nullptr);
}

void ClosePortalRequest(GDBusConnection* bus, const std::string& handle)
{
    g_dbus_connection_call(bus, kPortalName, handle.c_str(), kPortalRequest, "Close", nullptr, nullptr,
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, OnGivenBack, nullptr);
}

void OnPortalInhibited(GObject* source, GAsyncResult* result, gpointer data)
{
    const SharedRequest request = Take(data);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply == nullptr) {
        g_clear_error(&error);  // no portal either: the X server's suspend is all there is
        return;
    }
    const gchar* handle = nullptr;
    g_variant_get(reply, "(&o)", &handle);
    if (request->released) {
        ClosePortalRequest(request->bus, handle);
    } else {
        request->portalHandle = handle;
    }
    g_variant_unref(reply);
}

void AskPortal(const SharedRequest& request)
{
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "reason", g_variant_new_string(request->reason.c_str()));
    // No parent window: the portal's idle inhibition is for the session.
    // The portal may be started on demand, so auto-start is allowed here.
    g_dbus_connection_call(request->bus, kPortalName, kPortalPath, kPortalInhibit, "Inhibit",
                           g_variant_new("(sua{sv})", "", kPortalInhibitIdle, &options), G_VARIANT_TYPE("(o)"),
                           G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, OnPortalInhibited, Keep(request));
}

void OnScreenSaverInhibited(GObject* source, GAsyncResult* result, gpointer data)
{
    const SharedRequest request = Take(data);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply == nullptr) {
        // No owner of the name, or the service refused: try the portal.
        g_clear_error(&error);
        if (!request->released) {
            AskPortal(request);
        }
        return;
    }
    guint32 cookie = 0;
    g_variant_get(reply, "(u)", &cookie);
    g_variant_unref(reply);
    if (request->released) {
        UnInhibit(request->bus, kSessionSaver, cookie);
    } else {
        request->hasCookie = true;
        request->cookie = cookie;
    }
}

void OnMateInhibited(GObject* source, GAsyncResult* result, gpointer data)
{
    const SharedRequest request = Take(data);
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    if (reply == nullptr) {
        return;  // not a MATE session
    }
    guint32 cookie = 0;
    g_variant_get(reply, "(u)", &cookie);
    g_variant_unref(reply);
    if (request->released) {
        UnInhibit(request->bus, kMateSaver, cookie);
    } else {
        request->hasMateCookie = true;
        request->mateCookie = cookie;
    }
}

void OnSessionBus(GObject* /*source*/, GAsyncResult* result, gpointer data)
{
    const SharedRequest request = Take(data);
    GError* error = nullptr;
    request->bus = g_bus_get_finish(result, &error);
    if (request->bus == nullptr) {
        g_clear_error(&error);  // no session bus
        return;
    }
    // The process's shared connection: losing the session bus must not end
    // the editor (GIO's default for it), only the requests made through it.
    g_dbus_connection_set_exit_on_close(request->bus, FALSE);
    if (request->released) {
        return;
    }
    // Without auto-start: a name without an owner answers at once, and the
    // portal takes over.
    g_dbus_connection_call(request->bus, kScreenSaverName, kScreenSaverPath, kScreenSaverInterface, "Inhibit",
                           g_variant_new("(ss)", request->application.c_str(), request->reason.c_str()),
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr,
                           OnScreenSaverInhibited, Keep(request));
    // MATE's saver too, where it runs: it does not always answer the name above.
    g_dbus_connection_call(request->bus, kMateName, kMatePath, kMateInterface, "Inhibit",
                           g_variant_new("(ss)", request->application.c_str(), request->reason.c_str()),
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr,
                           OnMateInhibited, Keep(request));
}

// xscreensaver watches the input itself, and the X server's suspend does
// not reach it; where its D-Bus helper is not running nothing else does.
// An X error (its window gone meanwhile) is the toolkit's to ignore.
void DeactivateXScreenSaver(Display* display)
{
    GdkDisplay* gdk = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gdk);
    TellXScreenSaverToStayOff(display);
    gdk_x11_display_error_trap_pop_ignored(gdk);
}

gboolean OnXScreenSaverTimer(gpointer /*data*/)
{
    if (Display* display = XDisplayOfGdk(); display != nullptr) {
        DeactivateXScreenSaver(display);
    }
    return G_SOURCE_CONTINUE;
}

}  // namespace

ScreenAwake::ScreenAwake(std::string application, std::string reason)
    : m_application(std::move(application)), m_reason(std::move(reason))
{
}

ScreenAwake::~ScreenAwake()
{
    Release();
}

void ScreenAwake::Hold()
{
    if (m_held) {
        return;
    }
    m_held = true;

    if (Display* display = XDisplayOfGdk(); display != nullptr) {
        if (CanSuspendXSaver(display)) {
            XScreenSaverSuspend(display, True);
            m_xSuspended = true;
        }
        // As a key press would: a saver already on goes off, and its
        // timer starts again.
        XForceScreenSaver(display, ScreenSaverReset);
        XFlush(display);
        DeactivateXScreenSaver(display);
        m_xScreenSaverTimer = g_timeout_add_seconds(kXScreenSaverEveryS, OnXScreenSaverTimer, nullptr);
    }

    m_request = std::make_shared<Request>();
    m_request->application = m_application;
    m_request->reason = m_reason;
    if (HasSessionBus()) {
        g_bus_get(G_BUS_TYPE_SESSION, nullptr, OnSessionBus, Keep(m_request));
    }
}

void ScreenAwake::Release()
{
    if (!m_held) {
        return;
    }
    m_held = false;

    if (m_xScreenSaverTimer != 0) {
        g_source_remove(m_xScreenSaverTimer);
        m_xScreenSaverTimer = 0;
    }
    if (m_xSuspended) {
        m_xSuspended = false;
        if (Display* display = XDisplayOfGdk(); display != nullptr) {
            XScreenSaverSuspend(display, False);
            XFlush(display);
        }
    }

    // Answers still on their way see `released` and give back what they bring.
    m_request->released = true;
    if (m_request->hasCookie) {
        UnInhibit(m_request->bus, kSessionSaver, m_request->cookie);
    }
    if (m_request->hasMateCookie) {
        UnInhibit(m_request->bus, kMateSaver, m_request->mateCookie);
    }
    if (!m_request->portalHandle.empty()) {
        ClosePortalRequest(m_request->bus, m_request->portalHandle);
    }
    m_request.reset();
}
