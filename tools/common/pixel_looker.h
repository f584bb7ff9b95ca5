#pragma once
// One look at a pixel of the X server after another, on absolute deadlines,
// by a thread of its own with an X connection of its own (XCB, so that no
// error handler or connection is shared with another thread), optionally on
// a processor of its own. What a light sensor on the panel would see, kept
// as a ChangeSampler. No toolkit here.
//
// Where the server keeps the screen in a file (ScreenFile), a looker can
// read that memory instead: no request to the server, so nothing it does
// for its other clients delays the look. halvet-rx adds one such looker to
// its two and does not replace them: without their requests the server and
// a compositing manager behave otherwise than they did while the receiver
// watched through them, and the benchmark's figures would no longer compare.
//
// halvet-rx runs two of them half a look apart, each on its own processor:
// when one is held up (on a shared virtual machine a processor may stop
// for some tens of milliseconds) the other goes on looking. The GUI tests
// watch the panel with one, whatever their own thread is doing.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/change_sampler.h"
#include "programmer/screen_pixels.h"

class ScreenFile;

// The clock the looks are timed by, in milliseconds: CLOCK_MONOTONIC.
double MonotonicMs();

class PixelLooker {
public:
    // Looks at pixel x,y of `drawable` (the root window for the screen) on
    // the X display `displayName` (empty: $DISPLAY).
    PixelLooker(const std::string& displayName, std::uint32_t drawable, int x, int y);
    // Looks at pixel x,y of the screen kept in `screen` (which must be Ok()).
    PixelLooker(std::shared_ptr<const ScreenFile> screen, int x, int y);
    // Stops looking.
    ~PixelLooker();
    PixelLooker(const PixelLooker&) = delete;
    PixelLooker& operator=(const PixelLooker&) = delete;

    // Connected (or the screen file mapped), and the pixels can be told apart.
    bool Ready() const { return m_ready; }

    // Starts looking `rateHz` times a second, the first look `offsetNs` after
    // the next whole period, on processor `cpu` (any: -1), at a real-time
    // priority where the system grants one (it sleeps between looks, so it
    // takes little).
    void Start(double rateHz, long offsetNs = 0, int cpu = -1);
    void Stop();

    // What it saw so far; the looks go on meanwhile.
    ChangeSampler Sampler() const;
    // The pixel could not be read: the drawable went away.
    bool Lost() const { return m_lost; }
    // It got its real-time priority.
    bool Realtime() const { return m_realtime; }

private:
    struct Connection;

    void Run(double rateHz, long offsetNs, int cpu);
    // One look; false when the pixel could not be read.
    bool Read(std::uint32_t& pixel);

    std::unique_ptr<Connection> m_x;
    std::shared_ptr<const ScreenFile> m_screen;
    int m_pointX = 0;
    int m_pointY = 0;
    PixelFormat m_format;
    bool m_ready = false;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_lost{false};
    std::atomic<bool> m_realtime{false};
    mutable std::mutex m_mutex;
    ChangeSampler m_sampler;
    std::thread m_thread;
};
