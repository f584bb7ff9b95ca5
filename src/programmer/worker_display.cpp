#include "programmer/worker_display.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <xcb/damage.h>
#include <xcb/dpms.h>
#include <xcb/randr.h>
#include <xcb/screensaver.h>
#include <xcb/sync.h>
#include <xcb/xcb.h>

#include "programmer/told_changes.h"
#include "programmer/xcb_pixel_format.h"

namespace {

constexpr int kLookOffset = WorkerDisplay::kLookOffset;
constexpr int kLookWidth = 2 * kLookOffset + 1;

// A checked request's outcome: true when the server carried it out.
bool Succeeded(xcb_connection_t* connection, xcb_void_cookie_t cookie)
{
    xcb_generic_error_t* error = xcb_request_check(connection, cookie);
    std::free(error);
    return error == nullptr;
}

// Takes a reply or its error: the error is dropped, nullptr stands for it.
template <typename Reply, typename Cookie>
std::unique_ptr<Reply, decltype(&std::free)> Answer(Reply* (*reply)(xcb_connection_t*, Cookie, xcb_generic_error_t**),
                                                    xcb_connection_t* connection, Cookie cookie)
{
    xcb_generic_error_t* error = nullptr;
    Reply* answer = reply(connection, cookie, &error);
    std::free(error);
    return {answer, &std::free};
}

}  // namespace

struct WorkerDisplay::Connection {
    xcb_connection_t* connection = nullptr;
    xcb_screen_t* screen = nullptr;
    PixelFormat rootFormat;
    // The panel's window and the two pictures for it.
    xcb_window_t window = 0;
    int width = 0;
    int height = 0;
    xcb_pixmap_t pictures[2] = {0, 0};  // rest, inverted
    xcb_gcontext_t gc = 0;
    // The panel's middle on the screen.
    int middleX = 0;
    int middleY = 0;
    bool hasDpms = false;
    bool hasSaver = false;
    bool hasRandr = false;
    // The root window's damage, every rectangle drawn on the screen told
    // by an event without a request, with the server's time of it.
    bool hasDamage = false;
    std::uint8_t damageNotify = 0;
    xcb_damage_damage_t damage = 0;
    // The drawings at the panel's middle told since the last read or copy
    // (the floor): the server's time of each, and the number of the last
    // request of this connection's it had carried out then.
    struct Change {
        std::uint16_t sequence;
        xcb_timestamp_t serverMs;
        Clock::time_point passed;  // the server's time told before it
    };
    std::vector<Change> changes;
    std::uint16_t floor = 0;
    Clock::time_point floorSent;
    // The server's timestamps are milliseconds of this machine's monotonic
    // clock, as the X servers on Linux keep them; false once one was not.
    bool serverClockOurs = true;
    // A drawing again of what the panel shows (a probe): its request, and
    // the first drawing at the panel's middle the server told of after it.
    bool probeNext = false;  // the next copy is a probe
    bool probing = false;
    std::uint16_t probe = 0;
    bool probeSeen = false;
    xcb_timestamp_t probeShownMs = 0;
    std::uint16_t probeShownAfter = 0;   // the last request of ours carried out before it
    Clock::time_point probeShownPassed;  // the server's time told before it
    Clock::time_point probeSent;
    // When this connection's recent requests left: what the server tells
    // of came after them.
    ToldChanges told;
    // An alarm on the server's clock (SERVERTIME) that, while set,
    // goes off every millisecond: the server checks it each time round its
    // loop, before it carries out any client's requests, and tells its time
    // then. What it tells of after that came after that time.
    std::uint8_t alarmNotify = 0;
    xcb_sync_alarm_t alarm = 0;
    Clock::time_point passed;  // the latest time told, on this machine's clock

    // Before the floor in the order the server carried things out.
    bool BeforeFloor(std::uint16_t sequence) const { return std::uint16_t(sequence - floor) >= 0x8000; }

    // Whether a rectangle drawn on the root window covers a point read.
    bool AtMiddle(const xcb_rectangle_t& area) const
    {
        return area.x <= middleX + kLookOffset && area.x + area.width > middleX - kLookOffset && area.y <= middleY &&
               area.y + area.height > middleY;
    }

    // Reads what has come in without asking the server: damage at the
    // panel's middle is kept; errors of the requests sent unchecked (a
    // change of colour, a freed pixmap) are dropped, nobody waits for them.
    void TakeEvents()
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            if (alarm != 0 && (event->response_type & 0x7f) == alarmNotify) {
                const auto* notify = reinterpret_cast<const xcb_sync_alarm_notify_event_t*>(event);
                if (notify->alarm == alarm) {
                    PassedTold(notify->counter_value);
                }
            }
            if (damage != 0 && (event->response_type & 0x7f) == damageNotify) {
                const auto* notify = reinterpret_cast<const xcb_damage_notify_event_t*>(event);
                // An event carries the number of the last request the server
                // had carried out of this connection's.
                if (AtMiddle(notify->area) && !BeforeFloor(notify->sequence)) {
                    changes.push_back({notify->sequence, notify->timestamp, passed});
                }
                if (probing && !probeSeen && AtMiddle(notify->area) &&
                    std::uint16_t(notify->sequence - probe) < 0x8000) {
                    probeSeen = true;
                    probeShownMs = notify->timestamp;
                    probeShownAfter = notify->sequence;
                    probeShownPassed = passed;
                }
            }
            std::free(event);
        }
    }

    // The server told its clock's value, in milliseconds: it had passed that
    // time, on this machine's clock, as it was told just now.
    void PassedTold(xcb_sync_int64_t value)
    {
        const Clock::time_point now = Clock::now();
        const Clock::time_point at = OnOurClock(value.lo, now);
        if (at > now) {
            serverClockOurs = false;  // told ahead of this machine's clock: not the same clock
        }
        passed = std::max(passed, at);
    }

    // Finds the server's clock and sets an alarm on it, not going off yet.
    void WatchServerTime()
    {
        const xcb_query_extension_reply_t* sync = xcb_get_extension_data(connection, &xcb_sync_id);
        if (sync == nullptr || !sync->present ||
            !Answer(xcb_sync_initialize_reply, connection,
                    xcb_sync_initialize(connection, XCB_SYNC_MAJOR_VERSION, XCB_SYNC_MINOR_VERSION))) {
            return;
        }
        const auto list =
            Answer(xcb_sync_list_system_counters_reply, connection, xcb_sync_list_system_counters(connection));
        if (!list) {
            return;
        }
        // Read by hand: each counter, its resolution (8 bytes) and its name,
        // the name's length (2 bytes) and the name padded to 4 bytes with it.
        xcb_sync_counter_t serverTime = 0;
        const auto* at = reinterpret_cast<const std::uint8_t*>(list.get() + 1);
        const std::uint8_t* end =
            reinterpret_cast<const std::uint8_t*>(list.get()) + 32 + 4 * std::size_t(list->length);
        for (std::uint32_t i = 0; i < list->counters_len && end - at >= 14; ++i) {
            std::uint32_t counter = 0;
            std::uint16_t length = 0;
            std::memcpy(&counter, at, 4);
            std::memcpy(&length, at + 12, 2);
            const std::size_t size = 12 + ((std::size_t(length) + 2 + 3) & ~std::size_t(3));
            if (std::size_t(end - at) < size) {
                break;
            }
            if (std::string(reinterpret_cast<const char*>(at + 14), length) == "SERVERTIME") {
                serverTime = counter;
            }
            at += size;
        }
        if (serverTime == 0) {
            return;
        }
        xcb_sync_create_alarm_value_list_t alarmValues{};
        alarmValues.counter = serverTime;
        alarmValues.valueType = XCB_SYNC_VALUETYPE_RELATIVE;
        alarmValues.value = Int64(kNotYet);
        alarmValues.testType = XCB_SYNC_TESTTYPE_POSITIVE_COMPARISON;
        alarmValues.delta = Int64(1);
        alarmValues.events = 1;
        const xcb_sync_alarm_t id = xcb_generate_id(connection);
        const std::uint32_t mask = XCB_SYNC_CA_COUNTER | XCB_SYNC_CA_VALUE_TYPE | XCB_SYNC_CA_VALUE |
                                   XCB_SYNC_CA_TEST_TYPE | XCB_SYNC_CA_DELTA | XCB_SYNC_CA_EVENTS;
        if (Succeeded(connection, xcb_sync_create_alarm_aux_checked(connection, id, mask, &alarmValues))) {
            alarm = id;
            alarmNotify = std::uint8_t(sync->first_event + XCB_SYNC_ALARM_NOTIFY);
        }
    }

    // Sets the alarm to go off `ms` milliseconds after the server carries
    // this out, and every millisecond from then on. Counted from then, and
    // never less than one: an alarm set to a time the server's clock has
    // passed goes off once and never again.
    void SetAlarm(std::int64_t ms)
    {
        xcb_sync_change_alarm_value_list_t values{};
        values.valueType = XCB_SYNC_VALUETYPE_RELATIVE;
        values.value = Int64(std::max<std::int64_t>(ms, 1));
        const xcb_void_cookie_t change =
            xcb_sync_change_alarm_aux(connection, alarm, XCB_SYNC_CA_VALUE_TYPE | XCB_SYNC_CA_VALUE, &values);
        told.Sent(std::uint16_t(change.sequence), Clock::now());
        xcb_flush(connection);
    }

    static xcb_sync_int64_t Int64(std::int64_t value) { return {std::int32_t(value >> 32), std::uint32_t(value)}; }

    // An alarm set this far ahead does not go off while the worker runs.
    static constexpr std::int64_t kNotYet = 24 * 3600 * 1000;

    // From here on, drawings at the middle count as after `request`.
    void RaiseFloor(std::uint16_t request, Clock::time_point sent)
    {
        floor = request;
        floorSent = sent;
        changes.erase(std::remove_if(changes.begin(), changes.end(),
                                     [this](const Change& change) { return BeforeFloor(change.sequence); }),
                      changes.end());
    }

    // A server's millisecond timestamp on this machine's clock, given a
    // time shortly after it.
    static Clock::time_point OnOurClock(xcb_timestamp_t serverMs, Clock::time_point after)
    {
        const auto afterMs = std::chrono::duration_cast<std::chrono::milliseconds>(after.time_since_epoch()).count();
        const auto behind = std::int32_t(std::uint32_t(afterMs) - serverMs);
        return Clock::time_point(std::chrono::milliseconds(afterMs - behind));
    }

    // The drawings at the middle between the floor and a read: the
    // picture the read shows came with one of them, after the requests of
    // ours the server had carried out before it and by the time it told.
    void TimeChanges(std::uint16_t read, Look& look)
    {
        std::vector<ToldChanges::Change> counted;
        for (const Change& change : changes) {
            if (std::uint16_t(change.sequence - floor) < std::uint16_t(read - floor)) {
                counted.push_back({change.sequence, OnOurClock(change.serverMs, look.after), change.passed});
            }
        }
        if (counted.empty() || !serverClockOurs) {
            return;
        }
        const auto [earliest, latest] = std::minmax_element(
            counted.begin(), counted.end(),
            [](const ToldChanges::Change& a, const ToldChanges::Change& b) { return a.told < b.told; });
        const std::optional<ToldChanges::Span> span = told.SpanOf(counted, floor, floorSent, look.after);
        if (!span || latest->told + told.Lag() <= floorSent || earliest->told > look.after) {
            // Not this machine's clock (another machine's server, another
            // clock): the worker's own times it is.
            serverClockOurs = false;
            return;
        }
        look.changeTimed = true;
        look.firstChange = span->first;
        look.lastChange = span->last;
    }

    // A look in two halves, so that it can follow a drawing in the same
    // round trip.
    xcb_get_image_cookie_t AskForLook()
    {
        const xcb_get_image_cookie_t read =
            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, std::int16_t(middleX - kLookOffset),
                          std::int16_t(middleY), std::uint16_t(kLookWidth), 1, ~std::uint32_t(0));
        told.Sent(std::uint16_t(read.sequence), Clock::now());
        return read;
    }

    Look TakeLook(xcb_get_image_cookie_t read, Clock::time_point before)
    {
        Look look;
        xcb_connection_t* c = connection;
        look.before = before;
        const auto image = Answer(xcb_get_image_reply, c, read);
        look.after = Clock::now();
        // Every drawing the server carried out before the read was told
        // before its reply: what the read shows came with one of those
        // since the floor. What comes after is told anew.
        TakeEvents();
        TimeChanges(std::uint16_t(read.sequence), look);
        RaiseFloor(std::uint16_t(read.sequence), before);
        if (!image) {
            return look;
        }
        const std::uint8_t* data = xcb_get_image_data(image.get());
        const std::size_t size = std::size_t(xcb_get_image_data_length(image.get()));
        const PixelFormat& format = rootFormat;
        look.ok = size >= std::size_t(kLookWidth * format.bitsPerPixel / 8);
        if (look.ok) {
            const double left = Brightness(PixelAt(data, size, 0, format), format);
            const double right = Brightness(PixelAt(data, size, kLookWidth - 1, format), format);
            look.picture = ClassifyPanel(left, right);
        }
        return look;
    }

    void FreePictures()
    {
        for (xcb_pixmap_t& picture : pictures) {
            if (picture != 0) {
                xcb_free_pixmap(connection, picture);
                picture = 0;
            }
        }
        if (gc != 0) {
            xcb_free_gc(connection, gc);
            gc = 0;
        }
    }

    ~Connection()
    {
        if (connection != nullptr) {
            FreePictures();
            if (damage != 0) {
                xcb_damage_destroy(connection, damage);
            }
            if (alarm != 0) {
                xcb_sync_destroy_alarm(connection, alarm);
            }
            xcb_disconnect(connection);
        }
    }
};

WorkerDisplay::WorkerDisplay(const std::string& displayName) : m_x(std::make_unique<Connection>())
{
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), &screenNumber);
    m_x->connection = connection;
    if (xcb_connection_has_error(connection)) {
        return;
    }
    const xcb_setup_t* setup = xcb_get_setup(connection);
    auto screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        return;
    }
    m_x->screen = screens.data;
    m_x->rootFormat = PixelFormatOf(setup, m_x->screen->root_visual, m_x->screen->root_depth);
    const xcb_query_extension_reply_t* dpms = xcb_get_extension_data(connection, &xcb_dpms_id);
    m_x->hasDpms = dpms != nullptr && dpms->present;
    const xcb_query_extension_reply_t* saver = xcb_get_extension_data(connection, &xcb_screensaver_id);
    m_x->hasSaver = saver != nullptr && saver->present;
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(connection, &xcb_randr_id);
    m_x->hasRandr = randr != nullptr && randr->present;
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(connection, &xcb_damage_id);
    if (damage != nullptr && damage->present) {
        // The extension is usable once its version has been agreed.
        const auto version =
            Answer(xcb_damage_query_version_reply, connection,
                   xcb_damage_query_version(connection, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION));
        m_x->hasDamage = version != nullptr;
        m_x->damageNotify = std::uint8_t(damage->first_event + XCB_DAMAGE_NOTIFY);
    }
    m_x->WatchServerTime();
}

WorkerDisplay::~WorkerDisplay() = default;

bool WorkerDisplay::Connected() const
{
    return m_x->connection != nullptr && !xcb_connection_has_error(m_x->connection) && m_x->screen != nullptr;
}

WorkerDisplay::Placement WorkerDisplay::Prepare(std::uint32_t window, int width, int height)
{
    if (!Connected() || window == 0 || width < 2 * kLookOffset + 2 || height < 3) {
        return Placement::Failed;
    }
    xcb_connection_t* c = m_x->connection;
    m_x->FreePictures();
    m_x->window = window;
    m_x->width = width;
    m_x->height = height;

    // The pictures must have the window's depth and its visual's pixel
    // values (a 32-bit window keeps its alpha opaque).
    const auto geometry = Answer(xcb_get_geometry_reply, c, xcb_get_geometry(c, window));
    const auto attributes = Answer(xcb_get_window_attributes_reply, c, xcb_get_window_attributes(c, window));
    const auto middle = Answer(
        xcb_translate_coordinates_reply, c,
        xcb_translate_coordinates(c, window, m_x->screen->root, std::int16_t(width / 2), std::int16_t(height / 2)));
    if (!geometry || !attributes || !middle) {
        return Placement::Failed;
    }
    const int depth = geometry->depth;
    const xcb_visualid_t visual = attributes->visual;
    m_x->middleX = middle->dst_x;
    m_x->middleY = middle->dst_y;
    const PixelFormat format = PixelFormatOf(xcb_get_setup(c), visual, depth);
    const std::uint32_t black = PixelOf(0, 0, 0, depth, format);
    const std::uint32_t white = PixelOf(1, 1, 1, depth, format);

    std::vector<xcb_void_cookie_t> requests;
    for (xcb_pixmap_t& picture : m_x->pictures) {
        picture = xcb_generate_id(c);
        requests.push_back(xcb_create_pixmap_checked(c, std::uint8_t(depth), picture, window, std::uint16_t(width),
                                                     std::uint16_t(height)));
    }
    m_x->gc = xcb_generate_id(c);
    const std::uint32_t noExposures = 0;
    requests.push_back(xcb_create_gc_checked(c, m_x->gc, m_x->pictures[0], XCB_GC_GRAPHICS_EXPOSURES, &noExposures));
    // As the panel paints itself: each half filled, and both rectangles
    // outlined in black one pixel wide, the right one's left edge on the
    // line between the halves.
    const auto w = std::int16_t(width);
    const auto h = std::int16_t(height);
    const auto half = std::int16_t(width / 2);
    for (int inverted = 0; inverted < 2; ++inverted) {
        const xcb_pixmap_t picture = m_x->pictures[inverted];
        auto fill = [&](std::uint32_t colour, xcb_rectangle_t rectangle) {
            xcb_change_gc(c, m_x->gc, XCB_GC_FOREGROUND, &colour);
            requests.push_back(xcb_poly_fill_rectangle_checked(c, picture, m_x->gc, 1, &rectangle));
        };
        fill(black, {0, 0, std::uint16_t(w), std::uint16_t(h)});
        fill(inverted ? white : black, {1, 1, std::uint16_t(half - 1), std::uint16_t(h - 2)});
        fill(inverted ? black : white, {std::int16_t(half + 1), 1, std::uint16_t(w - half - 2), std::uint16_t(h - 2)});
    }
    bool ok = true;
    for (const xcb_void_cookie_t request : requests) {
        ok = Succeeded(c, request) && ok;
    }
    if (!ok) {
        m_x->FreePictures();
        return Placement::Failed;
    }
    if (m_x->hasDamage && m_x->damage == 0) {
        // Without it the screen is read back at a steady pace instead.
        m_x->damage = xcb_generate_id(c);
        const xcb_void_cookie_t create =
            xcb_damage_create_checked(c, m_x->damage, m_x->screen->root, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        if (!Succeeded(c, create)) {
            m_x->damage = 0;
        }
    }
    const bool inside = m_x->middleX - kLookOffset >= 0 && m_x->middleY >= 0 &&
                        m_x->middleX + kLookOffset < m_x->screen->width_in_pixels &&
                        m_x->middleY < m_x->screen->height_in_pixels;
    return inside ? Placement::OnScreen : Placement::OffScreen;
}

WorkerDisplay::Drawn WorkerDisplay::Draw(bool inverted, bool askViewable, Look* lookAfter)
{
    Drawn drawn;
    xcb_connection_t* c = m_x->connection;
    if (!Connected() || m_x->gc == 0) {
        return drawn;
    }
    drawn.sent = Clock::now();
    const xcb_void_cookie_t copy = xcb_copy_area_checked(c, m_x->pictures[inverted ? 1 : 0], m_x->window, m_x->gc, 0, 0,
                                                         0, 0, std::uint16_t(m_x->width), std::uint16_t(m_x->height));
    m_x->told.Sent(std::uint16_t(copy.sequence), drawn.sent);
    if (m_x->probeNext) {
        m_x->probeNext = false;
        m_x->probing = m_x->damage != 0 && m_x->serverClockOurs;
        m_x->probe = std::uint16_t(copy.sequence);
        m_x->probeSent = drawn.sent;
        m_x->probeSeen = false;
    }
    // What the screen shows from now on came after the copy.
    m_x->TakeEvents();
    m_x->RaiseFloor(std::uint16_t(copy.sequence), drawn.sent);
    // The replies below come after the copy has been carried out: the same
    // round trip tells that, whether the window is viewable, and what the
    // screen showed right after the copy.
    std::optional<xcb_get_window_attributes_cookie_t> attributes;
    if (askViewable) {
        attributes = xcb_get_window_attributes(c, m_x->window);
    }
    std::optional<xcb_get_image_cookie_t> read;
    if (lookAfter != nullptr) {
        read = m_x->AskForLook();
    }
    if (attributes) {
        const auto reply = Answer(xcb_get_window_attributes_reply, c, *attributes);
        drawn.viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    }
    if (read) {
        // Read after the copy: not before the copy left.
        *lookAfter = m_x->TakeLook(*read, drawn.sent);
    }
    drawn.ok = Succeeded(c, copy);
    drawn.reached = Clock::now();
    m_x->TakeEvents();
    return drawn;
}

int WorkerDisplay::MiddleX() const
{
    return m_x->middleX;
}

int WorkerDisplay::MiddleY() const
{
    return m_x->middleY;
}

bool WorkerDisplay::OnScreen(std::uint32_t window, int x, int y, int& screenX, int& screenY)
{
    if (!Connected() || window == 0) {
        return false;
    }
    xcb_connection_t* c = m_x->connection;
    const auto at = Answer(xcb_translate_coordinates_reply, c,
                           xcb_translate_coordinates(c, window, m_x->screen->root, std::int16_t(x), std::int16_t(y)));
    if (!at) {
        return false;
    }
    screenX = at->dst_x;
    screenY = at->dst_y;
    return true;
}

bool WorkerDisplay::WindowsAbovePanel(ScreenBox& panel, std::vector<ScreenBox>& above)
{
    above.clear();
    if (!Connected() || m_x->window == 0) {
        return false;
    }
    xcb_connection_t* c = m_x->connection;
    const xcb_window_t root = m_x->screen->root;
    int x = 0;
    int y = 0;
    if (!OnScreen(m_x->window, 0, 0, x, y)) {
        return false;
    }
    panel = {x, y, m_x->width, m_x->height};
    // The top-level window the panel is in: the root's child above it.
    xcb_window_t topLevel = m_x->window;
    for (int depth = 0; depth < 64; ++depth) {
        const auto tree = Answer(xcb_query_tree_reply, c, xcb_query_tree(c, topLevel));
        if (!tree) {
            return false;
        }
        if (tree->parent == root) {
            break;
        }
        topLevel = tree->parent;
    }
    const auto tree = Answer(xcb_query_tree_reply, c, xcb_query_tree(c, root));
    if (!tree) {
        return false;
    }
    // The root's children, bottom to top; all that follow the panel's
    // top-level window are above it.
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    int from = count;
    for (int i = 0; i < count; ++i) {
        if (children[i] == topLevel) {
            from = i + 1;
        }
    }
    std::vector<xcb_get_window_attributes_cookie_t> attributes;
    std::vector<xcb_get_geometry_cookie_t> geometries;
    for (int i = from; i < count; ++i) {
        attributes.push_back(xcb_get_window_attributes(c, children[i]));
        geometries.push_back(xcb_get_geometry(c, children[i]));
    }
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        const auto attribute = Answer(xcb_get_window_attributes_reply, c, attributes[i]);
        const auto geometry = Answer(xcb_get_geometry_reply, c, geometries[i]);
        if (attribute && geometry && attribute->map_state == XCB_MAP_STATE_VIEWABLE &&
            attribute->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT) {
            const int border = geometry->border_width;
            above.push_back({geometry->x, geometry->y, geometry->width + 2 * border, geometry->height + 2 * border});
        }
    }
    return true;
}

WorkerDisplay::Drawn WorkerDisplay::Redraw(bool inverted)
{
    m_x->probeNext = true;
    const Drawn drawn = Draw(inverted, false);
    m_x->probeNext = false;
    m_x->probing = m_x->probing && drawn.ok;
    return drawn;
}

bool WorkerDisplay::RedrawShown(Clock::time_point& earliest, Clock::time_point& latest)
{
    if (!Connected() || !m_x->probing) {
        return false;
    }
    m_x->TakeEvents();
    if (!m_x->probeSeen) {
        return false;
    }
    m_x->probing = false;
    // After the requests of ours carried out before it, and by the time the
    // server told of it, as every drawing timed by the server is taken.
    earliest = m_x->told.LeftBy(m_x->probe, m_x->probeSent, m_x->probeShownAfter);
    if (m_x->serverClockOurs) {
        earliest = std::max(earliest, m_x->probeShownPassed);  // after the server's time told before it
    }
    latest = Connection::OnOurClock(m_x->probeShownMs, Clock::now()) + m_x->told.Lag();
    if (latest < earliest) {
        m_x->serverClockOurs = false;  // told before it could have been: not this machine's clock
        return false;
    }
    return true;
}

void WorkerDisplay::Mark()
{
    if (!Connected() || m_x->damage == 0) {
        return;
    }
    const Clock::time_point now = Clock::now();
    m_x->told.Sent(std::uint16_t(xcb_no_operation(m_x->connection).sequence), now);
    xcb_flush(m_x->connection);
}

void WorkerDisplay::TellTimeFrom(Clock::time_point from)
{
    if (!Connected() || m_x->alarm == 0 || !m_x->serverClockOurs) {
        return;
    }
    m_x->SetAlarm(std::chrono::duration_cast<std::chrono::milliseconds>(from - Clock::now()).count());
}

void WorkerDisplay::StopTellingTime()
{
    if (Connected() && m_x->alarm != 0) {
        m_x->SetAlarm(Connection::kNotYet);
    }
}

WorkerDisplay::Look WorkerDisplay::LookAtScreen()
{
    if (!Connected()) {
        return {};
    }
    const Clock::time_point before = Clock::now();
    return m_x->TakeLook(m_x->AskForLook(), before);
}

bool WorkerDisplay::WatchesChanges() const
{
    return m_x->damage != 0;
}

bool WorkerDisplay::ScreenChanged()
{
    if (!Connected()) {
        return false;
    }
    m_x->TakeEvents();
    return !m_x->changes.empty();
}

void WorkerDisplay::DropChanges()
{
    if (Connected()) {
        m_x->TakeEvents();
        m_x->changes.clear();
    }
}

bool WorkerDisplay::ScreenIsOn()
{
    xcb_connection_t* c = m_x->connection;
    if (!Connected()) {
        return true;
    }
    bool on = true;
    if (m_x->hasDpms) {
        const auto info = Answer(xcb_dpms_info_reply, c, xcb_dpms_info(c));
        on = on && !(info && info->state && info->power_level != XCB_DPMS_DPMS_MODE_ON);
    }
    if (m_x->hasSaver) {
        const auto info = Answer(xcb_screensaver_query_info_reply, c, xcb_screensaver_query_info(c, m_x->screen->root));
        on = on && !(info && info->state == XCB_SCREENSAVER_STATE_ON);
    }
    return on;
}

bool WorkerDisplay::IsXWayland()
{
    xcb_connection_t* c = m_x->connection;
    if (!Connected()) {
        return false;
    }
    // Newer XWayland servers name themselves by an extension.
    const char kName[] = "XWAYLAND";
    const auto extension = Answer(xcb_query_extension_reply, c, xcb_query_extension(c, sizeof kName - 1, kName));
    if (extension && extension->present) {
        return true;
    }
    if (!m_x->hasRandr) {
        return false;
    }
    const auto resources = Answer(xcb_randr_get_screen_resources_current_reply, c,
                                  xcb_randr_get_screen_resources_current(c, m_x->screen->root));
    if (!resources) {
        return false;
    }
    const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(resources.get());
    const int count = xcb_randr_get_screen_resources_current_outputs_length(resources.get());
    for (int i = 0; i < count; ++i) {
        const auto output = Answer(xcb_randr_get_output_info_reply, c,
                                   xcb_randr_get_output_info(c, outputs[i], resources->config_timestamp));
        if (!output) {
            continue;
        }
        const std::string name(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(output.get())),
                               std::size_t(xcb_randr_get_output_info_name_length(output.get())));
        if (name.rfind(kName, 0) == 0) {
            return true;
        }
    }
    return false;
}
