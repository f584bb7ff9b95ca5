/*
 * Opens a live stream of one monitor's pictures and reads each usable frame at two points beside a
 * watched spot. The constructor does the blocking part in order: a private D-Bus connection, a
 * session with GNOME or the desktop portal that yields a PipeWire node, then a stream on that node
 * and a wait for its first frame. From then on PipeWire's own thread times, numbers and queues the
 * frames, and the public methods read that queue and the stream's state under one mutex. D-Bus
 * signals are handled only when Dispatch runs, on the thread that calls it. A failure while
 * opening leaves its text in `problem` and closes everything; teardown takes the stream down
 * before the bus session.
 */
#include "programmer/screen_cast.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

// PipeWire's and SPA's headers and macros are C: compound literals,
// statement expressions and the like, which g++ takes with a warning.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#pragma GCC diagnostic pop

namespace {

using Clock = std::chrono::steady_clock;

// Mutter uses one string both as the bus name and as the interface name, so this constant and the
// next are passed to Call in both places. The portal keeps the two apart.
constexpr char kMutterScreenCast[] = "org.gnome.Mutter.ScreenCast";
constexpr char kMutterDisplayConfig[] = "org.gnome.Mutter.DisplayConfig";
constexpr char kPortal[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kPortalScreenCast[] = "org.freedesktop.portal.ScreenCast";
// How many frames are kept for a waiter that has fallen behind.
constexpr std::size_t kFramesKept = 512;
// A D-Bus call that is no request to the user gets this long.
constexpr int kCallTimeoutMs = 5000;

// The monotonic clock in nanoseconds, on which PipeWire and the
// compositors time their buffers.
std::int64_t MonotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Widened before the multiplication, so a 32-bit tv_sec cannot overflow: 5 s and 20 ns give
    // 5000000020.
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// A time of the monotonic clock on the steady clock: the same clock where
// the standard library takes it from CLOCK_MONOTONIC, as on Linux, and
// otherwise set apart by their difference now.
Clock::time_point OnSteadyClock(std::int64_t monotonicNs)
{
    const Clock::time_point steady = Clock::now();
    const std::int64_t mono = MonotonicNs();
    // A stamp 10 ms older than `mono` comes out 10 ms before `steady`. The two clocks are read one
    // after the other, so the result is early by the tiny gap between the readings.
    return steady + std::chrono::nanoseconds(monotonicNs - mono);
}

// Takes over the error and frees it. The caller's own pointer is not reset, since it is passed by
// value, so nothing may look at the error after this call. Null is allowed and gives the stock
// text.
std::string ErrorText(GError* error)
{
    std::string text = error != nullptr && error->message != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    return text;
}

// Tells a service that is not there from one that answered with a refusal: an unknown name,
// object, interface or method counts as absent, while a denied access does not. No error at all
// gives false.
bool NoSuchService(const GError* error)
{
    return error != nullptr && (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                                g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
                                g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
                                g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE) ||
                                g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT));
}

// A GVariant reference that goes with its scope.
struct Variant {
    GVariant* v = nullptr;
    // Adopts the reference it is given and takes none of its own, which fits Call, whose replies
    // already belong to the caller. Null stands for a failed call.
    explicit Variant(GVariant* value = nullptr) : v(value) {}
    ~Variant()
    {
        if (v != nullptr) {
            g_variant_unref(v);
        }
    }
    // A copy would drop the same reference a second time.
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    explicit operator bool() const { return v != nullptr; }
};

// The pixel orders a frame may come in, as PipeWire names them.
struct Order {
    spa_video_format format;
    CastPixelOrder order;
};
// Eight formats fold into four orders, because the fourth byte is not looked at whether it is
// alpha or padding: BGRA is read just as BGRx. The formats offered in ConnectStream must all be
// found here, or a stream agreed in a missing one leaves formatKnown false.
constexpr Order kOrders[] = {
    {SPA_VIDEO_FORMAT_BGRx, CastPixelOrder::BGRx}, {SPA_VIDEO_FORMAT_BGRA, CastPixelOrder::BGRx},
    {SPA_VIDEO_FORMAT_RGBx, CastPixelOrder::RGBx}, {SPA_VIDEO_FORMAT_RGBA, CastPixelOrder::RGBx},
    {SPA_VIDEO_FORMAT_xRGB, CastPixelOrder::xRGB}, {SPA_VIDEO_FORMAT_ARGB, CastPixelOrder::xRGB},
    {SPA_VIDEO_FORMAT_xBGR, CastPixelOrder::xBGR}, {SPA_VIDEO_FORMAT_ABGR, CastPixelOrder::xBGR},
};

// pw_init works for the whole process, so several casts, even ones opened on different threads,
// share the one call. It has to come before the other PipeWire calls, and ConnectStream makes it
// first.
void InitPipeWire()
{
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

}  // namespace

// Holds what both threads work on. The D-Bus half belongs to the calling thread, the PipeWire
// callbacks run on the loop's thread, and both reach this object through a raw pointer, so it must
// stay at one address until Close has removed the listeners and subscriptions.
struct ScreenCast::Impl {
    // The spot x, y is changed later by WatchAt while the PipeWire thread may be reading it, so
    // once the stream runs it is touched only behind the mutex.
    Options options;
    // Written only while the constructor runs and not changed afterwards, which is why it can be
    // read without the mutex. If it is not empty when the constructor ends, the cast has been
    // closed.
    std::string problem;

    // D-Bus: a connection and main context of the cast's own, so that the
    // toolkit's connection and loop never see its signals.
    GMainContext* context = nullptr;
    GDBusConnection* bus = nullptr;
    // Only the subscriptions that last as long as the cast; a portal request makes and drops its
    // own.
    std::vector<guint> subscriptions;
    std::string sessionPath;
    bool mutterSession = false;
    // Keeps Close from calling a session that the desktop has already ended.
    std::atomic<bool> sessionClosed{false};
    // Set by the signals.
    bool nodeAdded = false;
    // The PipeWire id of the stream to connect to. Mutter's signal or the portal's answer sets it
    // before ConnectStream reads it.
    std::uint32_t node = 0;

    // PipeWire.
    pw_thread_loop* loop = nullptr;
    pw_context* pwContext = nullptr;
    pw_core* core = nullptr;
    spa_hook coreListener{};
    pw_stream* stream = nullptr;
    spa_hook streamListener{};
    int remoteFd = -1;  // the portal's, handed to PipeWire

    // Settled before the PipeWire thread starts and only read afterwards, so PlacePoints needs no
    // lock for it. A width of 0 means the place is not known, and the frame itself is then taken
    // as the whole layout.
    CastArea area;  // the monitor in the layout

    // Shared with the PipeWire thread, behind the mutex.
    mutable std::mutex mutex;
    std::condition_variable arrived;
    std::deque<Frame> frames;
    // The number of the last frame taken. Numbers start at 1, so 0 says that none has come, and
    // they go on rising when old frames leave the queue.
    std::uint64_t count = 0;
    CastDelivery delivery;
    // Set when the stream first runs. It also lets OnStateChanged tell the pause of a stream still
    // starting from the pause of one that has lost its source.
    bool streaming = false;
    bool ended = false;  // the stream failed or stopped after it ran
    // The first reason given for the end. Later ones do not replace it, since a lost session
    // usually brings a stopped stream after it.
    std::string streamProblem;
    int frameWidth = 0;
    int frameHeight = 0;
    PixelFormat format;
    bool formatKnown = false;
    // The frame's pixels at lookOffset to the left and right of the watched spot. Either is empty
    // when it does not lie in the frame, and then no picture is read.
    std::optional<FramePixel> left;
    std::optional<FramePixel> right;
    // The fastest the stream sends frames, as agreed with the compositor:
    // one that paints sooner after the last frame sent does not send it.
    spa_fraction maxFramerate{0, 1};

    ~Impl() { Close(); }

    // ---- D-Bus ----------------------------------------------------------

    bool ConnectBus()
    {
        GError* error = nullptr;
        // Both branches give a string from GLib's allocator, so the one g_free below serves for
        // either.
        gchar* address = options.busAddress.empty()
                             ? g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error)
                             : g_strdup(options.busAddress.c_str());
        if (address == nullptr) {
            problem = "There is no session bus to ask for the screen (" + ErrorText(error) + ")";
            return false;
        }
        // A connection of its own instead of the shared one from g_bus_get. The message-bus flag
        // makes GDBus say hello to the bus, which gives the connection the unique name that
        // SenderToken needs.
        bus =
            g_dbus_connection_new_for_address_sync(address,
                                                   GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                   nullptr, nullptr, &error);
        g_free(address);
        if (bus == nullptr) {
            problem = "The session bus cannot be reached (" + ErrorText(error) + ")";
            return false;
        }
        // Otherwise GDBus would end the whole process when the bus goes away.
        g_dbus_connection_set_exit_on_close(bus, FALSE);
        return true;
    }

    // Blocks for up to kCallTimeoutMs and looks at neither the deadline nor options.cancelled. The
    // caller owns the reply; null means failure, with `error` set if one was asked for. Floating
    // parameters are consumed. A null replyType accepts any reply. Signals that come in meanwhile
    // wait in the context until Dispatch.
    GVariant* Call(const char* name, const std::string& path, const char* interface, const char* method,
                   GVariant* parameters, const char* replyType, GError** error)
    {
        return g_dbus_connection_call_sync(bus, name, path.c_str(), interface, method, parameters,
                                           replyType ? G_VARIANT_TYPE(replyType) : nullptr, G_DBUS_CALL_FLAGS_NONE,
                                           kCallTimeoutMs, nullptr, error);
    }

    // Asks the bus itself, so a service that is not running is not started by the question. No
    // reply counts as no owner.
    bool HasOwner(const char* name)
    {
        Variant reply(Call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                           g_variant_new("(s)", name), "(b)", nullptr));
        gboolean has = FALSE;
        if (reply) {
            g_variant_get(reply.v, "(b)", &has);
        }
        return has;
    }

    using SignalHandler = void (*)(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                                   gpointer);
    // GDBus delivers a signal to the context that was the thread's default at the time of
    // subscribing. This therefore has to be called while the constructor has `context` pushed, or
    // the handler would run in some other loop.
    void Subscribe(const char* interface, const char* member, const std::string& path, SignalHandler handler)
    {
        subscriptions.push_back(g_dbus_connection_signal_subscribe(
            bus, nullptr, interface, member, path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE, handler, this, nullptr));
    }

    // Runs what has come in on the cast's connection.
    void Dispatch()
    {
        // Handlers run on this thread, inside this call. OnSessionClosed locks the mutex, which is
        // not recursive, so Dispatch must not be called with it held. When another thread owns the
        // context, nothing is run here.
        if (context != nullptr && g_main_context_acquire(context)) {
            while (g_main_context_iteration(context, FALSE)) {
            }
            g_main_context_release(context);
        }
    }

    // Dispatches until `done` holds, the deadline passes or the caller
    // gives up; false unless it holds.
    template <typename Done>
    bool WaitUntil(Done done, Clock::time_point deadline)
    {
        while (true) {
            Dispatch();
            // Checked before the deadline, so that a signal already in the queue still counts when
            // the time has just run out.
            if (done()) {
                return true;
            }
            if (Clock::now() >= deadline || (options.cancelled && options.cancelled())) {
                return false;
            }
            // Polling, since D-Bus signals and PipeWire frames come in by separate ways and no
            // single wait covers both. What is waited for is noticed about 5 ms late at worst, and
            // a cancel likewise.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // ---- GNOME's screen cast ---------------------------------------------

    // The monitors and their places, from the display configuration.
    bool ReadMonitors(std::vector<CastMonitor>& monitors)
    {
        GError* error = nullptr;
        Variant state(Call(kMutterDisplayConfig, "/org/gnome/Mutter/DisplayConfig", kMutterDisplayConfig,
                           "GetCurrentState", nullptr, "(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})",
                           &error));
        if (!state) {
            problem = "GNOME does not say where its monitors are (" + ErrorText(error) + ")";
            return false;
        }
        guint32 serial = 0;
        GVariantIter* physical = nullptr;
        GVariantIter* logical = nullptr;
        GVariant* properties = nullptr;
        // The arrays come out as iterators that must be freed here, and the '@' hands over the
        // properties as a reference to drop.
        g_variant_get(state.v, "(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})@a{sv})", &serial, &physical,
                      &logical, &properties);
        // Each connector's current mode.
        struct Mode {
            std::string connector;
            int width;
            int height;
        };
        std::vector<Mode> current;
        GVariant* monitor = nullptr;
        while ((monitor = g_variant_iter_next_value(physical)) != nullptr) {
            const gchar* connector = nullptr;
            GVariantIter* modes = nullptr;
            g_variant_get(monitor, "((&ssss)a(siiddada{sv})a{sv})", &connector, nullptr, nullptr, nullptr, &modes,
                          nullptr);
            GVariant* mode = nullptr;
            while ((mode = g_variant_iter_next_value(modes)) != nullptr) {
                gint32 width = 0;
                gint32 height = 0;
                GVariant* modeProperties = nullptr;
                g_variant_get(mode, "(siiddad@a{sv})", nullptr, &width, &height, nullptr, nullptr, nullptr,
                              &modeProperties);
                gboolean isCurrent = FALSE;
                g_variant_lookup(modeProperties, "is-current", "b", &isCurrent);
                // A monitor with no current mode gets no entry and so cannot be matched below. The
                // connector's name is only borrowed from `monitor`, so Mode copies it before the
                // reference is dropped.
                if (isCurrent) {
                    current.push_back({connector, width, height});
                }
                g_variant_unref(modeProperties);
                g_variant_unref(mode);
            }
            g_variant_iter_free(modes);
            g_variant_unref(monitor);
        }
        g_variant_iter_free(physical);
        // The layout is in logical pixels (the mode's size over the scale)
        // or in physical ones.
        guint32 layoutMode = 1;
        g_variant_lookup(properties, "layout-mode", "u", &layoutMode);
        g_variant_unref(properties);
        GVariant* entry = nullptr;
        while ((entry = g_variant_iter_next_value(logical)) != nullptr) {
            gint32 x = 0;
            gint32 y = 0;
            double scale = 1;
            guint32 transform = 0;
            gboolean primary = FALSE;
            GVariantIter* shownOn = nullptr;  // the monitors of this logical monitor
            g_variant_get(entry, "(iiduba(ssss)a{sv})", &x, &y, &scale, &transform, &primary, &shownOn, nullptr);
            const gchar* connector = nullptr;
            // Mirrored monitors share one logical monitor, and each gets an entry of its own at
            // the same place.
            while (g_variant_iter_next(shownOn, "(&ssss)", &connector, nullptr, nullptr, nullptr)) {
                for (const Mode& mode : current) {
                    if (mode.connector != connector) {
                        continue;
                    }
                    // A monitor turned by a quarter (transforms 1, 3, 5, 7)
                    // lies on its side.
                    const bool turned = (transform % 2) == 1;
                    // Sides are swapped first and scaled after. A 3840x2160 mode with transform 1
                    // and scale 1.5 becomes 2160x3840 and then 1440x2560. Adding 0.5 rounds to the
                    // nearest pixel: 2880 at scale 1.75 is 1645.7 and gives 1646.
                    int width = turned ? mode.height : mode.width;
                    int height = turned ? mode.width : mode.height;
                    if (layoutMode == 1 && scale > 0) {
                        width = int(width / scale + 0.5);
                        height = int(height / scale + 0.5);
                    }
                    monitors.push_back({mode.connector, {x, y, width, height}});
                }
            }
            g_variant_iter_free(shownOn);
            g_variant_unref(entry);
        }
        g_variant_iter_free(logical);
        return true;
    }

    // Needs no lock: it runs inside Dispatch on the thread that waits for nodeAdded, and the
    // PipeWire thread does not exist yet.
    static void OnMutterStreamAdded(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                    GVariant* parameters, gpointer self)
    {
        auto* impl = static_cast<Impl*>(self);
        g_variant_get(parameters, "(u)", &impl->node);
        impl->nodeAdded = true;
    }

    // Serves Mutter's session and the portal's alike. Besides setting the flag it marks the stream
    // as ended and wakes the waiters, so a thread blocked in WaitForFrame returns at once instead
    // of waiting out its time.
    static void OnSessionClosed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                                gpointer self)
    {
        auto* impl = static_cast<Impl*>(self);
        impl->sessionClosed = true;
        std::lock_guard<std::mutex> lock(impl->mutex);
        impl->ended = true;
        if (impl->streamProblem.empty()) {
            impl->streamProblem = "The desktop ended the screen cast";
        }
        impl->arrived.notify_all();
    }

    // False with `noService` when GNOME's service is not there to ask.
    bool OpenMutter(Clock::time_point deadline, bool& noService)
    {
        noService = false;
        if (!HasOwner(kMutterScreenCast)) {
            noService = true;
            problem = "GNOME's screen cast does not answer";
            return false;
        }
        std::vector<CastMonitor> monitors;
        if (!ReadMonitors(monitors)) {
            return false;
        }
        // The monitor is picked by the watched spot in layout coordinates, and its connector is
        // the name RecordMonitor takes.
        const std::optional<CastMonitor> monitor = MonitorAt(monitors, options.x, options.y);
        if (!monitor) {
            problem = "No monitor shows the panel";
            return false;
        }
        area = monitor->area;
        GError* error = nullptr;
        Variant session(Call(kMutterScreenCast, "/org/gnome/Mutter/ScreenCast", kMutterScreenCast, "CreateSession",
                             g_variant_new("(a{sv})", nullptr), "(o)", &error));
        if (!session) {
            // The error has to be judged before ErrorText frees it on the next line.
            noService = NoSuchService(error);
            problem = "GNOME's screen cast refused a session (" + ErrorText(error) + ")";
            return false;
        }
        const gchar* path = nullptr;
        g_variant_get(session.v, "(&o)", &path);
        // Copied, because the path is borrowed from the reply. From here on Close has a session to
        // stop, whichever step below fails.
        sessionPath = path;
        mutterSession = true;
        Subscribe("org.gnome.Mutter.ScreenCast.Session", "Closed", sessionPath, &OnSessionClosed);

        // Without the cursor: the pointer over the panel is not the panel.
        GVariantBuilder properties;
        // The builder is used up by the g_variant_new in the call below and needs no clearing.
        g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&properties, "{sv}", "cursor-mode", g_variant_new_uint32(0));
        Variant recorded(Call(kMutterScreenCast, sessionPath, "org.gnome.Mutter.ScreenCast.Session", "RecordMonitor",
                              g_variant_new("(sa{sv})", monitor->connector.c_str(), &properties), "(o)", &error));
        if (!recorded) {
            problem = "GNOME's screen cast refused the monitor " + monitor->connector + " (" + ErrorText(error) + ")";
            return false;
        }
        const gchar* streamPath = nullptr;
        g_variant_get(recorded.v, "(&o)", &streamPath);
        const std::string streamObject = streamPath;
        // Subscribed before Start, because the stream may be announced before Start has even
        // returned. Subscribing afterwards could miss the signal and wait until the deadline.
        Subscribe("org.gnome.Mutter.ScreenCast.Stream", "PipeWireStreamAdded", streamObject, &OnMutterStreamAdded);
        Variant started(Call(kMutterScreenCast, sessionPath, "org.gnome.Mutter.ScreenCast.Session", "Start", nullptr,
                             nullptr, &error));
        if (!started) {
            problem = "GNOME's screen cast did not start (" + ErrorText(error) + ")";
            return false;
        }
        // The wait also ends when the session closes, so the flag is looked at again: a closed
        // session is a failure even if a node was announced first.
        if (!WaitUntil([&] { return nodeAdded || sessionClosed; }, deadline) || sessionClosed) {
            problem = "GNOME's screen cast gave no stream";
            return false;
        }
        // The stream says where its monitor lies itself.
        Variant parameters(Call(kMutterScreenCast, streamObject, "org.freedesktop.DBus.Properties", "Get",
                                g_variant_new("(ss)", "org.gnome.Mutter.ScreenCast.Stream", "Parameters"), "(v)",
                                nullptr));
        if (parameters) {
            GVariant* value = nullptr;
            g_variant_get(parameters.v, "(v)", &value);
            // Replaces the place worked out from the display configuration where the stream gives
            // its own; without a reply the earlier one stands.
            ReadPlace(value);
            g_variant_unref(value);
        }
        return true;
    }

    // "position" (ii) and "size" (ii) of a stream's properties, where given.
    void ReadPlace(GVariant* properties)
    {
        gint32 x = 0;
        gint32 y = 0;
        if (g_variant_lookup(properties, "position", "(ii)", &x, &y)) {
            area.x = x;
            area.y = y;
        }
        gint32 width = 0;
        gint32 height = 0;
        if (g_variant_lookup(properties, "size", "(ii)", &width, &height) && width > 0 && height > 0) {
            area.width = width;
            area.height = height;
        }
    }

    // ---- The desktop portal ---------------------------------------------

    struct Response {
        bool came = false;
        guint32 code = 2;
        GVariant* results = nullptr;
    };
    // The request being waited for, or null. It points at a Response on the caller's stack, so
    // only one request runs at a time and Request clears it before returning.
    Response* pending = nullptr;

    static void OnResponse(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                           GVariant* parameters, gpointer self)
    {
        auto* impl = static_cast<Impl*>(self);
        // A late or second answer is dropped here. Taking it would write through a dead pointer or
        // lose the reference already held in `results`.
        if (impl->pending == nullptr || impl->pending->came) {
            return;
        }
        g_variant_get(parameters, "(u@a{sv})", &impl->pending->code, &impl->pending->results);
        impl->pending->came = true;
    }

    // The form of the connection's name that the portal uses in request paths: ":1.42" becomes
    // "1_42".
    std::string SenderToken() const
    {
        std::string sender = g_dbus_connection_get_unique_name(bus);
        sender.erase(0, sender.find_first_not_of(':'));
        std::replace(sender.begin(), sender.end(), '.', '_');
        return sender;
    }

    // Gives, for example, "halvet4242_1" and then "halvet4242_2". The process id and a counter
    // shared by all casts keep tokens apart. The token becomes part of an object path, which
    // allows only letters, digits and underscores.
    std::string NewToken()
    {
        static std::atomic<unsigned> next{0};
        return "halvet" + std::to_string(getpid()) + "_" + std::to_string(++next);
    }

    // A portal request: the method's options get a handle token, and its
    // answer comes as the Response signal of the request object. False
    // with `problem` set unless the user or the portal said yes.
    bool Request(const char* method, const std::string& session, GVariantBuilder* optionsBuilder,
                 const std::string& what, Clock::time_point deadline, Response& response, bool withParent = false)
    {
        const std::string token = NewToken();
        const std::string requestPath = std::string(kPortalPath) + "/request/" + SenderToken() + "/" + token;
        g_variant_builder_add(optionsBuilder, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
        // The request's path is worked out beforehand from the sender and the token, so the
        // subscription is in place before the call. A quick portal may answer before the call
        // returns, and that signal would otherwise be lost.
        const guint subscription = g_dbus_connection_signal_subscribe(
            bus, kPortal, "org.freedesktop.portal.Request", "Response", requestPath.c_str(), nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, &OnResponse, this, nullptr);
        pending = &response;
        GVariant* parameters = nullptr;
        // Three shapes of arguments: the options alone while there is no session, the session with
        // the options, and for Start a parent window's name between them. Whichever is taken uses
        // up the builder.
        if (session.empty()) {
            parameters = g_variant_new("(a{sv})", optionsBuilder);
        } else if (withParent) {
            parameters = g_variant_new("(osa{sv})", session.c_str(), "", optionsBuilder);
        } else {
            parameters = g_variant_new("(oa{sv})", session.c_str(), optionsBuilder);
        }
        GError* error = nullptr;
        Variant handle(Call(kPortal, kPortalPath, kPortalScreenCast, method, parameters, "(o)", &error));
        bool ok = false;
        if (!handle) {
            problem = "The desktop portal did not take the request to " + what + " (" + ErrorText(error) + ")";
        } else if (!WaitUntil([&] { return response.came; }, deadline)) {
            problem = "The desktop portal did not answer in time to " + what;
            // Withdraws the request, so that a dialog does not stay on the screen after the cast
            // has given up.
            Call(kPortal, RequestPathOf(handle.v), "org.freedesktop.portal.Request", "Close", nullptr, nullptr,
                 nullptr);
        } else if (response.code == 1) {
            problem = "Sharing the screen was refused";
        } else if (response.code != 0) {
            problem = "The desktop portal could not " + what;
        } else {
            ok = true;
        }
        pending = nullptr;
        g_dbus_connection_signal_unsubscribe(bus, subscription);
        return ok;
    }

    static std::string RequestPathOf(GVariant* handle)
    {
        const gchar* path = nullptr;
        g_variant_get(handle, "(&o)", &path);
        return path;
    }

    // A reply of another type gives the fallback as well, since reading it as a uint32 would be an
    // error in GLib.
    guint32 PortalProperty(const char* name, guint32 fallback)
    {
        Variant reply(Call(kPortal, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", kPortalScreenCast, name), "(v)", nullptr));
        if (!reply) {
            return fallback;
        }
        GVariant* value = nullptr;
        g_variant_get(reply.v, "(v)", &value);
        guint32 number = fallback;
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
            number = g_variant_get_uint32(value);
        }
        g_variant_unref(value);
        return number;
    }

    bool OpenPortal(Clock::time_point deadline, std::string& restoreToken)
    {
        GError* error = nullptr;
        // Asked here for its error, which says why no service answers. PortalProperty reads the
        // same property again below but keeps no error.
        Variant version(Call(kPortal, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
                             g_variant_new("(ss)", kPortalScreenCast, "version"), "(v)", &error));
        if (!version) {
            problem = "No screen-cast service answers (" + ErrorText(error) + ")";
            return false;
        }
        const guint32 portalVersion = PortalProperty("version", 1);
        const guint32 sourceTypes = PortalProperty("AvailableSourceTypes", 1);
        const guint32 cursorModes = PortalProperty("AvailableCursorModes", 0);
        if ((sourceTypes & 1u) == 0) {
            problem = "The desktop portal cannot share a monitor";
            return false;
        }

        Response created;
        GVariantBuilder createOptions;
        g_variant_builder_init(&createOptions, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&createOptions, "{sv}", "session_handle_token", g_variant_new_string(NewToken().c_str()));
        if (!Request("CreateSession", "", &createOptions, "open a session", deadline, created)) {
            return false;
        }
        const gchar* session = nullptr;
        if (created.results == nullptr || !g_variant_lookup(created.results, "session_handle", "&s", &session)) {
            problem = "The desktop portal gave no session";
            return false;
        }
        // The handle is borrowed from the results, so it is copied before they are dropped on the
        // next line.
        sessionPath = session;
        g_variant_unref(created.results);
        Subscribe("org.freedesktop.portal.Session", "Closed", sessionPath, &OnSessionClosed);

        Response selected;
        GVariantBuilder selectOptions;
        g_variant_builder_init(&selectOptions, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&selectOptions, "{sv}", "types", g_variant_new_uint32(1));  // a monitor
        g_variant_builder_add(&selectOptions, "{sv}", "multiple", g_variant_new_boolean(FALSE));
        // An option is sent only if the portal lists the mode, because a portal may turn down a
        // request for a cursor mode it does not offer.
        if ((cursorModes & 1u) != 0) {
            g_variant_builder_add(&selectOptions, "{sv}", "cursor_mode", g_variant_new_uint32(1));  // hidden
        }
        // Both options belong to version 4 of the interface. The fallback of 1 in PortalProperty
        // therefore leaves them out when the version cannot be read.
        if (portalVersion >= 4) {
            // Kept until the user revokes it, so that asking once is enough.
            g_variant_builder_add(&selectOptions, "{sv}", "persist_mode", g_variant_new_uint32(2));
            if (!options.restoreToken.empty()) {
                g_variant_builder_add(&selectOptions, "{sv}", "restore_token",
                                      g_variant_new_string(options.restoreToken.c_str()));
            }
        }
        if (!Request("SelectSources", sessionPath, &selectOptions, "choose the monitor", deadline, selected)) {
            return false;
        }
        if (selected.results != nullptr) {
            g_variant_unref(selected.results);
        }

        Response startedResponse;
        GVariantBuilder startOptions;
        g_variant_builder_init(&startOptions, G_VARIANT_TYPE("a{sv}"));
        if (!Request("Start", sessionPath, &startOptions, "share the screen", deadline, startedResponse, true)) {
            return false;
        }
        GVariant* results = startedResponse.results;
        GVariant* streams =
            results != nullptr ? g_variant_lookup_value(results, "streams", G_VARIANT_TYPE("a(ua{sv})")) : nullptr;
        if (streams == nullptr || g_variant_n_children(streams) == 0) {
            problem = "The desktop portal shared no monitor";
            if (streams != nullptr) {
                g_variant_unref(streams);
            }
            if (results != nullptr) {
                g_variant_unref(results);
            }
            return false;
        }
        const gchar* token = nullptr;
        // Passed out so that the caller can offer it the next time; when the portal gives none,
        // restoreToken stays as it was.
        if (g_variant_lookup(results, "restore_token", "&s", &token)) {
            restoreToken = token;
        }
        GVariant* properties = nullptr;
        // One stream is enough, as "multiple" was set to false above. This also sets `node` for
        // ConnectStream.
        g_variant_get_child(streams, 0, "(u@a{sv})", &node, &properties);
        // A lone monitor's place may go unsaid: it is the whole layout.
        area = {0, 0, 0, 0};
        ReadPlace(properties);
        g_variant_unref(properties);
        g_variant_unref(streams);
        g_variant_unref(results);
        // The user picks the monitor in the portal's dialog and may pick another one. That can be
        // checked only where a size was given.
        if (area.width > 0 && !area.Contains(options.x, options.y)) {
            problem = "The monitor shared does not show the panel";
            return false;
        }

        GUnixFDList* fds = nullptr;
        GVariant* remote = g_dbus_connection_call_with_unix_fd_list_sync(
            bus, kPortal, kPortalPath, kPortalScreenCast, "OpenPipeWireRemote",
            g_variant_new("(oa{sv})", sessionPath.c_str(), nullptr), G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE,
            kCallTimeoutMs, nullptr, &fds, nullptr, &error);
        if (remote == nullptr) {
            problem = "The desktop portal gave no way to the stream (" + ErrorText(error) + ")";
            return false;
        }
        gint32 index = -1;
        // The reply holds no descriptor but an index into the list that came with it.
        // g_unix_fd_list_get returns a duplicate, so the list can be dropped while remoteFd stays
        // open and belongs to this object.
        g_variant_get(remote, "(h)", &index);
        g_variant_unref(remote);
        remoteFd = fds != nullptr ? g_unix_fd_list_get(fds, index, &error) : -1;
        if (fds != nullptr) {
            g_object_unref(fds);
        }
        if (remoteFd < 0) {
            problem = "The desktop portal gave no way to the stream (" + ErrorText(error) + ")";
            return false;
        }
        return true;
    }

    // ---- PipeWire ---------------------------------------------------------

    static void OnCoreError(void* self, std::uint32_t id, int /*seq*/, int /*res*/, const char* message)
    {
        auto* impl = static_cast<Impl*>(self);
        // Errors on other objects do not end the connection; the stream's own come through
        // OnStateChanged.
        if (id != PW_ID_CORE) {
            return;
        }
        std::lock_guard<std::mutex> lock(impl->mutex);
        impl->ended = true;
        if (impl->streamProblem.empty()) {
            impl->streamProblem = std::string("The screen's stream failed (PipeWire: ") + message + ")";
        }
        impl->arrived.notify_all();
    }

    static void OnStateChanged(void* self, pw_stream_state /*old*/, pw_stream_state state, const char* error)
    {
        auto* impl = static_cast<Impl*>(self);
        std::lock_guard<std::mutex> lock(impl->mutex);
        if (state == PW_STREAM_STATE_STREAMING) {
            // A pause before the stream has run is an ordinary step of starting up and changes
            // nothing here.
            impl->streaming = true;
        } else if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED ||
                   (state == PW_STREAM_STATE_PAUSED && impl->streaming)) {
            // A stream that ran and pauses again has lost its source.
            impl->streaming = false;
            impl->ended = true;
            if (impl->streamProblem.empty()) {
                impl->streamProblem = std::string("The screen's stream stopped") +
                                      (error != nullptr ? std::string(" (") + error + ")" : std::string());
            }
        }
        impl->arrived.notify_all();
    }

    static void OnParamChanged(void* self, std::uint32_t id, const spa_pod* param)
    {
        auto* impl = static_cast<Impl*>(self);
        // A null param only says that the format was cleared. The size and points last known stay
        // in force.
        if (param == nullptr || id != SPA_PARAM_Format) {
            return;
        }
        std::uint32_t mediaType = 0;
        std::uint32_t mediaSubtype = 0;
        if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video ||
            mediaSubtype != SPA_MEDIA_SUBTYPE_raw) {
            return;
        }
        spa_video_info_raw info{};
        if (spa_format_video_raw_parse(param, &info) < 0) {
            return;
        }
        {
            std::lock_guard<std::mutex> lock(impl->mutex);
            // Reset first, so that a change to a format outside kOrders does not go on being read
            // in the old order. Frames are still counted then, and the constructor sees
            // formatKnown false.
            impl->formatKnown = false;
            for (const Order& order : kOrders) {
                if (order.format == info.format) {
                    impl->format = CastPixelFormat(order.order);
                    impl->formatKnown = true;
                }
            }
            impl->frameWidth = int(info.size.width);
            impl->frameHeight = int(info.size.height);
            impl->maxFramerate = info.max_framerate;
            // A new size moves the points: the same spot of the layout is another pixel once the
            // frame is larger or smaller.
            impl->PlacePoints();
        }
        // Buffers in memory this process can read (shared memory, not a
        // graphics card's), each with its header for the time.
        std::uint8_t buffer[1024];
        // The two params are built inside `buffer` and point into it, so it has to live until
        // pw_stream_update_params has returned.
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        const spa_pod* params[2];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
        params[0] = static_cast<const spa_pod*>(
            spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
                                       SPA_POD_CHOICE_RANGE_Int(8, 2, 16), SPA_PARAM_BUFFERS_dataType,
                                       SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
        params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
            SPA_PARAM_META_size, SPA_POD_Int(sizeof(struct spa_meta_header))));
#pragma GCC diagnostic pop
        pw_stream_update_params(impl->stream, params, 2);
    }

    // Where the two points lie in the frames; behind the mutex.
    void PlacePoints()
    {
        // With a known area the frame may be larger than the layout's size: a monitor of 2560
        // logical pixels at scale 1.5 sends frames 3840 wide. With no area the frame is its own
        // layout, and the spot is used as a frame pixel.
        const CastArea place = area.width > 0 ? area : CastArea{0, 0, frameWidth, frameHeight};
        left = FramePixelOf(place, frameWidth, frameHeight, options.x - options.lookOffset, options.y);
        right = FramePixelOf(place, frameWidth, frameHeight, options.x + options.lookOffset, options.y);
    }

    static void OnProcess(void* self)
    {
        auto* impl = static_cast<Impl*>(self);
        // Every buffer in order: each is a frame the compositor showed.
        while (pw_buffer* buffer = pw_stream_dequeue_buffer(impl->stream)) {
            impl->TakeFrame(buffer->buffer);
            // Given back even when TakeFrame found nothing to use. A buffer kept would be missing
            // from the small pool, and the compositor would soon have none to fill.
            pw_stream_queue_buffer(impl->stream, buffer);
        }
    }

    void TakeFrame(spa_buffer* buffer)
    {
        // Taken before anything else, so that neither reading the pixels nor waiting for the mutex
        // is counted as delay of the frame.
        const std::int64_t arrivedNs = MonotonicNs();
        const Clock::time_point arrivedAt = OnSteadyClock(arrivedNs);
        if (buffer->n_datas < 1) {
            return;
        }
        const spa_data& data = buffer->datas[0];
        const spa_chunk* chunk = data.chunk;
        // A buffer without pixels (only a cursor's move, say) is no frame.
        if (chunk == nullptr || chunk->size == 0 || (chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) != 0) {
            return;
        }
        const auto* header = static_cast<const spa_meta_header*>(
            spa_buffer_find_meta_data(buffer, SPA_META_Header, sizeof(spa_meta_header)));
        if (header != nullptr && (header->flags & SPA_META_HEADER_FLAG_CORRUPTED) != 0) {
            return;
        }
        Frame frame;
        frame.arrived = arrivedAt;
        frame.shown = arrivedAt;
        // The compositor's time of the frame, on the monotonic clock; one
        // that is not (none, in the future, or long past) is not used.
        if (header != nullptr && header->pts > 0 && header->pts <= arrivedNs &&
            arrivedNs - header->pts < std::int64_t(1000000000)) {
            frame.shown = OnSteadyClock(header->pts);
            frame.compositorTime = true;
        }
        std::lock_guard<std::mutex> lock(mutex);
        // The offset is compared with maxsize first because both are unsigned: an offset beyond
        // the end would make the subtraction below wrap to a huge size.
        if (formatKnown && left && right && data.data != nullptr && data.maxsize >= chunk->offset) {
            FrameImage image;
            image.data = static_cast<const std::uint8_t*>(data.data) + chunk->offset;
            image.size = std::min<std::size_t>(chunk->size, data.maxsize - chunk->offset);
            // Some sources leave the stride at 0. Rows are then taken as packed at 4 bytes a
            // pixel, so a width of 1920 gives 7680.
            image.stride = chunk->stride != 0 ? chunk->stride : frameWidth * 4;
            image.width = frameWidth;
            image.height = frameHeight;
            image.format = format;
            frame.ok = PanelInFrame(image, *left, *right, frame.picture);
        }
        // Also reached when the picture could not be read: the monitor did show something, so a
        // waiter has to learn of the frame and the delivery times have to include it.
        frame.number = ++count;
        delivery.Arrived(frame.shown, frame.arrived);
        frames.push_back(frame);
        // At 60 frames a second, 512 frames are about 8.5 s. A waiter further behind gets the
        // oldest frame kept and sees the loss as a jump in the numbers.
        if (frames.size() > kFramesKept) {
            frames.pop_front();
        }
        arrived.notify_all();
    }

    bool ConnectStream()
    {
        InitPipeWire();
        loop = pw_thread_loop_new("halvet-cast", nullptr);
        if (loop == nullptr) {
            problem = "The screen's stream cannot be set up (PipeWire)";
            return false;
        }
        // Made before the thread starts, so no lock is needed yet. After pw_thread_loop_start,
        // calls on these objects need the loop's lock.
        pwContext = pw_context_new(pw_thread_loop_get_loop(loop), nullptr, 0);
        if (pwContext == nullptr || pw_thread_loop_start(loop) < 0) {
            problem = "The screen's stream cannot be set up (PipeWire)";
            return false;
        }
        pw_thread_loop_lock(loop);
        if (remoteFd >= 0) {
            // The descriptor passes to PipeWire even when connecting fails, so it is forgotten at
            // once; Close would otherwise close it a second time.
            core = pw_context_connect_fd(pwContext, remoteFd, nullptr, 0);
            remoteFd = -1;  // PipeWire's now
        } else {
            pw_properties* where = options.pipewireSocket.empty()
                                       ? nullptr
                                       : pw_properties_new(PW_KEY_REMOTE_NAME, options.pipewireSocket.c_str(), nullptr);
            core = pw_context_connect(pwContext, where, 0);
        }
        if (core == nullptr) {
            pw_thread_loop_unlock(loop);
            problem = "PipeWire does not answer, so the screen's stream cannot be had";
            return false;
        }
        // Static, because the listener keeps a pointer to the table for as long as it is attached.
        // The same holds for streamEvents below.
        static pw_core_events coreEvents = [] {
            pw_core_events events{};
            events.version = PW_VERSION_CORE_EVENTS;
            events.error = &OnCoreError;
            return events;
        }();
        pw_core_add_listener(core, &coreListener, &coreEvents, this);
        stream = pw_stream_new(core, "halvet screen",
                               pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                 PW_KEY_MEDIA_ROLE, "Screen", nullptr));
        if (stream == nullptr) {
            pw_thread_loop_unlock(loop);
            problem = "The screen's stream cannot be set up (PipeWire)";
            return false;
        }
        static pw_stream_events streamEvents = [] {
            pw_stream_events events{};
            events.version = PW_VERSION_STREAM_EVENTS;
            events.state_changed = &OnStateChanged;
            events.param_changed = &OnParamChanged;
            events.process = &OnProcess;
            return events;
        }();
        pw_stream_add_listener(stream, &streamListener, &streamEvents, this);

        // Raw frames of 32-bit pixels, any size, as often as the monitor
        // shows them: a cap below its rate would hold frames back.
        std::uint8_t buffer[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        spa_rectangle size{1920, 1080};
        spa_rectangle smallest{1, 1};
        spa_rectangle largest{16384, 16384};
        spa_fraction anyRate{0, 1};
        spa_fraction fastest{1000, 1};
        spa_fraction preferredMax{240, 1};
        spa_fraction slowest{0, 1};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
        // The 9 counts the preferred BGRx and then the eight choices, BGRx among them again. A
        // framerate of 0/1 means a varying rate, so that frames come as the screen changes, and
        // the real limit is agreed as maxFramerate: 240 preferred, up to 1000.
        const spa_pod* enumFormat = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
            SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
            SPA_POD_CHOICE_ENUM_Id(9, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                                   SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA, SPA_VIDEO_FORMAT_xRGB,
                                   SPA_VIDEO_FORMAT_ARGB, SPA_VIDEO_FORMAT_xBGR, SPA_VIDEO_FORMAT_ABGR),
            SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&size, &smallest, &largest),
            SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&anyRate), SPA_FORMAT_VIDEO_maxFramerate,
            SPA_POD_CHOICE_RANGE_Fraction(&preferredMax, &slowest, &fastest)));
#pragma GCC diagnostic pop
        // With MAP_BUFFERS PipeWire maps shared memory itself, which is what lets TakeFrame read
        // data.data directly. Success here only means the request was made; the format, the state
        // and the frames arrive later in the callbacks.
        const int connected =
            pw_stream_connect(stream, PW_DIRECTION_INPUT, node,
                              pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), &enumFormat, 1);
        pw_thread_loop_unlock(loop);
        if (connected < 0) {
            problem = "The screen's stream cannot be connected (PipeWire)";
            return false;
        }
        return true;
    }

    // Can be called at any stage of a half-finished opening and again afterwards: each part is
    // checked for null and set to null once released. The constructor calls it after a failure,
    // and the destructor calls it in any case.
    void Close()
    {
        if (loop != nullptr) {
            pw_thread_loop_lock(loop);
            if (stream != nullptr) {
                // Removed before disconnecting; otherwise the change to unconnected would reach
                // OnStateChanged and be recorded as the stream's failure.
                spa_hook_remove(&streamListener);
                pw_stream_disconnect(stream);
                pw_stream_destroy(stream);
                stream = nullptr;
            }
            if (core != nullptr) {
                spa_hook_remove(&coreListener);
                pw_core_disconnect(core);
                core = nullptr;
            }
            // The lock has to be let go before the stop, which waits for the loop's thread to
            // finish; that thread may need the lock to do so. After the stop no callback runs, and
            // the context can be destroyed without it.
            pw_thread_loop_unlock(loop);
            pw_thread_loop_stop(loop);
            if (pwContext != nullptr) {
                pw_context_destroy(pwContext);
                pwContext = nullptr;
            }
            pw_thread_loop_destroy(loop);
            loop = nullptr;
        }
        // Still held only when opening failed between getting the descriptor and connecting with
        // it.
        if (remoteFd >= 0) {
            close(remoteFd);
            remoteFd = -1;
        }
        if (bus != nullptr) {
            // Done while the connection is still open, so that the desktop ends the sharing now.
            // The reply is not looked at, as nothing more could be done about a failure.
            if (!sessionPath.empty() && !sessionClosed) {
                if (mutterSession) {
                    Variant(Call(kMutterScreenCast, sessionPath, "org.gnome.Mutter.ScreenCast.Session", "Stop", nullptr,
                                 nullptr, nullptr));
                } else {
                    Variant(Call(kPortal, sessionPath, "org.freedesktop.portal.Session", "Close", nullptr, nullptr,
                                 nullptr));
                }
            }
            // The handlers were given a raw pointer to this object, so they are removed before it
            // can go away.
            for (guint id : subscriptions) {
                g_dbus_connection_signal_unsubscribe(bus, id);
            }
            subscriptions.clear();
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
            bus = nullptr;
        }
        if (context != nullptr) {
            // What the unsubscriptions left to run.
            Dispatch();
            g_main_context_unref(context);
            context = nullptr;
        }
    }
};

ScreenCast::ScreenCast(Options options) : m_impl(std::make_unique<Impl>())
{
    Impl& impl = *m_impl;
    impl.options = std::move(options);
    // One deadline for the session, the user's answer and the first frame together: time spent in
    // the portal's dialog is missing from the wait for the frame.
    const Clock::time_point deadline = Clock::now() + impl.options.timeout;
    impl.context = g_main_context_new();
    // Has to stay pushed while the connection and the subscriptions are made, which ties their
    // signals to this context. It is popped before the constructor returns, so the caller's own
    // loop is not affected.
    g_main_context_push_thread_default(impl.context);
    bool opened = impl.ConnectBus();
    if (opened) {
        bool noService = false;
        opened = impl.options.service != Service::Portal && impl.OpenMutter(deadline, noService);
        if (opened) {
            m_source = Source::Mutter;
        } else if (impl.options.service == Service::Portal || (impl.options.service == Service::Any && noService)) {
            opened = impl.OpenPortal(deadline, m_restoreToken);
            if (opened) {
                m_source = Source::Portal;
            }
        }
    }
    m_area = impl.area;
    if (opened && impl.ConnectStream()) {
        // Running once the first frame has come: the monitor shows something.
        const bool first = impl.WaitUntil(
            [&] {
                // The PipeWire thread changes both fields, so they are read under the mutex.
                // Taking it here is possible because WaitUntil has finished dispatching before it
                // asks.
                std::lock_guard<std::mutex> lock(impl.mutex);
                return impl.count > 0 || impl.ended;
            },
            deadline);
        std::lock_guard<std::mutex> lock(impl.mutex);
        // The end of the stream goes first, since it explains the other failures; a stream that
        // has ended is of no use even if a frame did come.
        if (impl.ended) {
            impl.problem = impl.streamProblem;
        } else if (!first) {
            impl.problem = impl.streaming ? "The screen's stream sent no frame" : "The screen's stream did not start";
        } else if (!impl.formatKnown) {
            impl.problem = "The screen's stream comes in a form that cannot be read";
        } else if (!impl.left || !impl.right) {
            impl.problem = "The screen's stream does not show the panel";
        }
        if (impl.area.width == 0) {
            // The place was not given, so the lone monitor covers the whole layout and the size of
            // its frames stands in for it. WatchAt checks against this area.
            m_area = {0, 0, impl.frameWidth, impl.frameHeight};
        }
    }
    g_main_context_pop_thread_default(impl.context);
    if (!impl.problem.empty()) {
        impl.Close();
    }
}

ScreenCast::~ScreenCast() = default;

bool ScreenCast::Running()
{
    Impl& impl = *m_impl;
    if (!impl.problem.empty()) {
        return false;
    }
    // This is where a Closed signal is noticed once the constructor is done, so the call is more
    // than a query. It comes before the lock because the signal's handler takes the same mutex.
    impl.Dispatch();
    std::lock_guard<std::mutex> lock(impl.mutex);
    return impl.streaming && !impl.ended && !impl.sessionClosed;
}

std::string ScreenCast::Problem() const
{
    const Impl& impl = *m_impl;
    // A failure to open goes before one of the running stream. An empty answer means that neither
    // has happened.
    if (!impl.problem.empty()) {
        return impl.problem;
    }
    std::lock_guard<std::mutex> lock(impl.mutex);
    return impl.ended ? impl.streamProblem : std::string();
}

int ScreenCast::FrameWidth() const
{
    // Stays 0 until a format has been agreed, and may change while the cast runs, when the
    // monitor's mode does.
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->frameWidth;
}

int ScreenCast::FrameHeight() const
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->frameHeight;
}

// Returns the first kept frame numbered above `after`, or else the time up to which it is known
// that nothing new was shown. Passing the number of the last frame received steps through them:
// with 5, 6 and 7 kept, after = 5 gives 6. Only the number is compared, so a frame shown later
// than shownBy can be returned too.
ScreenCast::Wait ScreenCast::WaitForFrame(std::uint64_t after, Clock::time_point shownBy)
{
    Impl& impl = *m_impl;
    Wait wait;
    std::unique_lock<std::mutex> lock(impl.mutex);
    while (true) {
        const auto next = std::find_if(impl.frames.begin(), impl.frames.end(),
                                       [after](const Frame& frame) { return frame.number > after; });
        if (next != impl.frames.end()) {
            wait.frame = *next;
            return wait;
        }
        const Clock::time_point now = Clock::now();
        if (!impl.problem.empty() || impl.ended) {
            // Nothing more is coming; what was shown is known up to the
            // last frame.
            wait.quietUntil = impl.frames.empty() ? Clock::time_point() : impl.frames.back().shown;
            return wait;
        }
        const Clock::time_point quiet = impl.delivery.QuietUntil(now);
        // A missing frame proves nothing until its delivery time has passed as well. Only when the
        // quiet reaches shownBy can the caller conclude that the screen did not change up to then.
        if (quiet >= shownBy) {
            wait.quietUntil = quiet;
            return wait;
        }
        // A frame shown just before shownBy may still take the lag to arrive, so the wait runs
        // that much longer. The mutex is released meanwhile, which lets TakeFrame add frames, and
        // every wake-up, spurious or not, goes through all the checks again.
        impl.arrived.wait_until(lock, shownBy + impl.delivery.LagBound());
    }
}

bool ScreenCast::WatchAt(int x, int y)
{
    Impl& impl = *m_impl;
    // m_area is set only in the constructor, so it needs no lock. A spot outside the monitor
    // leaves the old one in force.
    if (!m_area.Contains(x, y)) {
        return false;
    }
    std::lock_guard<std::mutex> lock(impl.mutex);
    impl.options.x = x;
    impl.options.y = y;
    // Applies to the frames taken from now on. Those already in the queue keep the picture read at
    // the old spot, so a caller has to go by frame numbers to tell them apart.
    impl.PlacePoints();
    return true;
}

ScreenCast::Clock::duration ScreenCast::FewestBetweenFrames() const
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    const spa_fraction rate = m_impl->maxFramerate;
    // No rate has been agreed, or none is limited, so no shortest interval can be given and zero
    // is returned. It also keeps the division below from having a zero divisor.
    if (rate.num == 0 || rate.denom == 0) {
        return Clock::duration::zero();
    }
    // The inverse of the rate: 60/1 gives about 16.67 ms and 144/1 about 6.94 ms. It is worked out
    // in floating point because whole numbers would give 0 s.
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(double(rate.denom) / double(rate.num)));
}

ScreenCast::Frame ScreenCast::Latest() const
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    // Returned as a copy, since the queue may drop the frame as soon as the lock is gone. Before
    // the first frame it is a default Frame, whose number no frame taken here has.
    return m_impl->frames.empty() ? Frame() : m_impl->frames.back();
}

ScreenCast::Clock::duration ScreenCast::LagBound() const
{
    // The PipeWire thread feeds `delivery` with each frame, so the bound can change from one call
    // to the next and is read under the lock.
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->delivery.LagBound();
}
