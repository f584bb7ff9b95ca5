#include "programmer/worker_display.h"

#include <cstdlib>
#include <vector>

#include <xcb/dpms.h>
#include <xcb/randr.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include "programmer/xcb_pixel_format.h"

namespace {

// The two points read back lie this many pixels either side of the line
// between the halves, clear of the right half's one-pixel outline on it.
constexpr int kLookOffset = 3;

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

// Errors of the requests sent unchecked (a change of colour, a freed
// pixmap) arrive as events; nobody waits for them.
void DropEvents(xcb_connection_t* connection)
{
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
        std::free(event);
    }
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
    const bool inside = m_x->middleX - kLookOffset >= 0 && m_x->middleY >= 0 &&
                        m_x->middleX + kLookOffset < m_x->screen->width_in_pixels &&
                        m_x->middleY < m_x->screen->height_in_pixels;
    return inside ? Placement::OnScreen : Placement::OffScreen;
}

WorkerDisplay::Drawn WorkerDisplay::Draw(bool inverted, bool askViewable)
{
    Drawn drawn;
    xcb_connection_t* c = m_x->connection;
    if (!Connected() || m_x->gc == 0) {
        return drawn;
    }
    drawn.sent = Clock::now();
    const xcb_void_cookie_t copy = xcb_copy_area_checked(c, m_x->pictures[inverted ? 1 : 0], m_x->window, m_x->gc, 0, 0,
                                                         0, 0, std::uint16_t(m_x->width), std::uint16_t(m_x->height));
    if (askViewable) {
        // Its reply comes after the copy has been carried out: the same
        // round trip tells both.
        const auto attributes = Answer(xcb_get_window_attributes_reply, c, xcb_get_window_attributes(c, m_x->window));
        drawn.viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    }
    drawn.ok = Succeeded(c, copy);
    drawn.reached = Clock::now();
    DropEvents(c);
    return drawn;
}

WorkerDisplay::Look WorkerDisplay::LookAtScreen()
{
    Look look;
    xcb_connection_t* c = m_x->connection;
    if (!Connected()) {
        return look;
    }
    const int wide = 2 * kLookOffset + 1;
    look.before = Clock::now();
    const auto image =
        Answer(xcb_get_image_reply, c,
               xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_x->screen->root, std::int16_t(m_x->middleX - kLookOffset),
                             std::int16_t(m_x->middleY), std::uint16_t(wide), 1, ~std::uint32_t(0)));
    look.after = Clock::now();
    if (!image) {
        return look;
    }
    const std::uint8_t* data = xcb_get_image_data(image.get());
    const std::size_t size = std::size_t(xcb_get_image_data_length(image.get()));
    const PixelFormat& format = m_x->rootFormat;
    const double left = Brightness(PixelAt(data, size, 0, format), format);
    const double right = Brightness(PixelAt(data, size, wide - 1, format), format);
    look.ok = size >= std::size_t(wide * format.bitsPerPixel / 8);
    look.picture = look.ok ? ClassifyPanel(left, right) : PanelPicture::Neither;
    return look;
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
