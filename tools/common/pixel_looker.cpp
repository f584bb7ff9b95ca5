/*
 * Samples one pixel periodically on a background thread and feeds its light or dark state into a
 * ChangeSampler. A constructor picks the source, an XCB connection or a mapped screen file, and
 * settles the pixel format and readiness. Start launches Run, which sleeps to a deadline, calls
 * Read and records the result until Stop sets the flag or a read fails. The mutex guards the
 * sampler, which callers copy out while looking goes on; the flags the threads share are atomic.
 */
#include "common/pixel_looker.h"

#include <pthread.h>
#include <sched.h>

#include <cstdlib>
#include <ctime>
#include <utility>

#include <xcb/xcb.h>

#include "common/screen_file.h"
#include "common/timespec_add.h"
#include "programmer/screen_pixels.h"
#include "programmer/xcb_pixel_format.h"

double MonotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct PixelLooker::Connection {
    xcb_connection_t* connection = nullptr;
    xcb_drawable_t drawable = 0;

    ~Connection()
    {
        // A connection in the error state still has to be disconnected to free it, so only null is
        // skipped.
        if (connection != nullptr) {
            xcb_disconnect(connection);
        }
    }
};

PixelLooker::PixelLooker(const std::string& displayName, std::uint32_t drawable, int x, int y)
    : m_x(std::make_unique<Connection>()), m_pointX(x), m_pointY(y)
{
    m_x->drawable = drawable;
    xcb_connection_t* c = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), nullptr);
    m_x->connection = c;
    if (xcb_connection_has_error(c)) {
        return;
    }
    // The pixel layout of what is read: the drawable's depth and visual.
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, drawable), nullptr);
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, drawable), nullptr);
    if (geometry != nullptr && attributes != nullptr) {
        m_format = PixelFormatOf(setup, attributes->visual, geometry->depth, &m_ready);
    }
    // XCB hands over replies allocated with malloc; free accepts the null of a failed request.
    std::free(geometry);
    std::free(attributes);
}

PixelLooker::PixelLooker(std::shared_ptr<const ScreenFile> screen, int x, int y)
    : m_screen(std::move(screen)), m_pointX(x), m_pointY(y)
{
    if (m_screen && m_screen->Ok()) {
        m_format = m_screen->Layout().format;
        m_ready = x >= 0 && y >= 0 && x < m_screen->Layout().width && y < m_screen->Layout().height;
    }
}

PixelLooker::~PixelLooker()
{
    Stop();
}

void PixelLooker::Start(double rateHz, long offsetNs, int cpu)
{
    m_thread = std::thread([this, rateHz, offsetNs, cpu] { Run(rateHz, offsetNs, cpu); });
}

void PixelLooker::Stop()
{
    // The thread sees the flag only after its current sleep and look, so the join can last about a
    // period. The flag is never cleared, and a second call finds nothing to join.
    m_stop = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

ChangeSampler PixelLooker::Sampler() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sampler;
}

void PixelLooker::Run(double rateHz, long offsetNs, int cpu)
{
    // A look that comes late blurs a flip.
    sched_param priority{};
    priority.sched_priority = 10;
    m_realtime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority) == 0;
    if (cpu >= 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        pthread_setaffinity_np(pthread_self(), sizeof set, &set);
    }
    const long periodNs = long(1e9 / rateHz);
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    AddNs(next, offsetNs);
    while (!m_stop) {
        // Counted from the previous deadline, not from now, so the time a look takes adds no
        // drift: 2000 Hz gives deadlines 500000 ns apart. Deadlines missed in a stall are caught
        // up by looks without sleep.
        AddNs(next, periodNs);
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        const double before = MonotonicMs();
        std::uint32_t pixel = 0;
        const bool read = Read(pixel);
        const double after = MonotonicMs();
        if (!read) {
            m_lost = true;
            return;
        }
        // The pixel was read somewhere between the two clock readings.
        std::lock_guard<std::mutex> lock(m_mutex);
        // Readings of 10.0 and 10.4 ms give a look at 10.2 ms, uncertain by 0.2 ms.
        m_sampler.Look((before + after) / 2, Brightness(pixel, m_format) >= 0.5, (after - before) / 2);
    }
}

bool PixelLooker::Read(std::uint32_t& pixel)
{
    // Must come first: m_x is null when the looker was built on a screen file.
    if (m_screen) {
        pixel = m_screen->Pixel(m_pointX, m_pointY);
        return true;
    }
    xcb_connection_t* c = m_x->connection;
    xcb_get_image_reply_t* image =
        xcb_get_image_reply(c,
                            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_x->drawable, std::int16_t(m_pointX),
                                          std::int16_t(m_pointY), 1, 1, ~std::uint32_t(0)),
                            nullptr);
    if (image == nullptr) {
        return false;
    }
    pixel = PixelAt(xcb_get_image_data(image), std::size_t(xcb_get_image_data_length(image)), 0, m_format);
    std::free(image);
    return true;
}
