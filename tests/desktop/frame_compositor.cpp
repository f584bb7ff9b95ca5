#include "desktop/frame_compositor.h"

#include <sched.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrender.h>
#include <X11/extensions/shapeconst.h>

namespace {

constexpr std::int64_t kNsPerS = 1000000000;
// How often it says how punctual its frames were.
constexpr std::int64_t kReportEveryNs = 10 * kNsPerS;
// Where no window is: a dark grey, as an empty desktop.
constexpr XRenderColor kBackground = {0x3000, 0x3000, 0x3000, 0xFFFF};

std::int64_t NowNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * kNsPerS + now.tv_nsec;
}

void SleepUntilNs(std::int64_t ns)
{
    const timespec at{time_t(ns / kNsPerS), long(ns % kNsPerS)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) != 0) {
    }
}

// Tick k of a display at `hz`, on the monotonic clock, and the first tick
// after a time.
std::int64_t TickNs(std::int64_t k, int hz)
{
    return std::int64_t(__int128(k) * kNsPerS / hz);
}

std::int64_t TickAfter(std::int64_t ns, int hz)
{
    return std::int64_t(__int128(ns) * hz / kNsPerS) + 1;
}

// A window that is gone by the time a request about it arrives gives an
// error; the event that says so follows. Nothing to do about either.
int IgnoreError(Display*, XErrorEvent*)
{
    return 0;
}

class FrameCompositor {
public:
    explicit FrameCompositor(Display* display)
        : m_display(display),
          m_screen(DefaultScreen(display)),
          m_root(RootWindow(display, m_screen)),
          m_width(DisplayWidth(display, m_screen)),
          m_height(DisplayHeight(display, m_screen))
    {
    }

    // Takes the screen over: the windows redirected, the overlay up, the
    // whole screen due at the next tick. False with a reason when the
    // server lacks what it needs.
    bool Start(const char*& problem);
    // Paints what changed since the last tick, and waits until the server
    // has done it.
    void PaintFrame();
    // Takes in what the server told of its windows since the last call.
    void HandleEvents();

private:
    struct Client {
        Window id = 0;
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        int border = 0;
        bool inputOutput = false;
        bool viewable = false;
        bool alpha = false;
        Visual* visual = nullptr;
        Damage damage = 0;
        Pixmap pixmap = 0;  // its contents, named while it is viewable
        Picture picture = 0;
    };

    void Add(Window id, std::size_t at);
    void Remove(Window id);
    std::vector<Client>::iterator Find(Window id);
    // Its contents: named anew whenever it is mapped or changes size.
    void Name(Client& client);
    void Release(Client& client);
    void DamageExtents(const Client& client);
    void DamageAll();
    void Restack(Window id, Window below);

    Display* m_display;
    int m_screen;
    Window m_root;
    int m_width;
    int m_height;
    int m_damageEvent = 0;
    Window m_overlay = 0;
    Window m_selectionOwner = 0;
    Picture m_overlayPicture = 0;
    Pixmap m_backPixmap = 0;
    Picture m_backPicture = 0;
    XserverRegion m_frame = 0;  // what the next tick paints, on the screen
    XserverRegion m_parts = 0;  // a window's damage, in turn
    XserverRegion m_box = 0;
    std::vector<Client> m_clients;  // the root's children, bottom to top
};

bool FrameCompositor::Start(const char*& problem)
{
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    if (!XCompositeQueryExtension(m_display, &event, &error) || !XCompositeQueryVersion(m_display, &major, &minor) ||
        (major == 0 && minor < 3)) {
        problem = "the X server has no Composite extension 0.3 (the overlay window)";
        return false;
    }
    if (!XDamageQueryExtension(m_display, &m_damageEvent, &error)) {
        problem = "the X server has no DAMAGE extension";
        return false;
    }
    if (!XFixesQueryExtension(m_display, &event, &error) || !XFixesQueryVersion(m_display, &major, &minor) ||
        major < 2) {
        problem = "the X server has no XFIXES extension 2";
        return false;
    }
    if (!XRenderQueryExtension(m_display, &event, &error)) {
        problem = "the X server has no RENDER extension";
        return false;
    }
    // As any compositing manager: clients may ask whether one runs.
    m_selectionOwner = XCreateSimpleWindow(m_display, m_root, 0, 0, 1, 1, 0, 0, 0);
    XStoreName(m_display, m_selectionOwner, "Desktop load: frame compositor");
    char selection[32];
    std::snprintf(selection, sizeof selection, "_NET_WM_CM_S%d", m_screen);
    XSetSelectionOwner(m_display, XInternAtom(m_display, selection, False), m_selectionOwner, CurrentTime);

    // The windows as they are, and every change from now on.
    XGrabServer(m_display);
    XSelectInput(m_display, m_root, SubstructureNotifyMask | ExposureMask | StructureNotifyMask);
    XCompositeRedirectSubwindows(m_display, m_root, CompositeRedirectManual);
    m_overlay = XCompositeGetOverlayWindow(m_display, m_root);
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(m_display, m_root, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            Add(children[i], m_clients.size());
        }
        XFree(children);
    }
    XUngrabServer(m_display);

    // The overlay shows the frames and takes no input: clicks and keys go
    // to the windows under it, as without a compositor.
    const XserverRegion empty = XFixesCreateRegion(m_display, nullptr, 0);
    XFixesSetWindowShapeRegion(m_display, m_overlay, ShapeInput, 0, 0, empty);
    XFixesDestroyRegion(m_display, empty);
    XSelectInput(m_display, m_overlay, ExposureMask);
    Visual* visual = DefaultVisual(m_display, m_screen);
    XRenderPictFormat* format = XRenderFindVisualFormat(m_display, visual);
    m_overlayPicture = XRenderCreatePicture(m_display, m_overlay, format, 0, nullptr);
    // Each frame is put together here and shown in one request.
    m_backPixmap = XCreatePixmap(m_display, m_root, unsigned(m_width), unsigned(m_height),
                                 unsigned(DefaultDepth(m_display, m_screen)));
    m_backPicture = XRenderCreatePicture(m_display, m_backPixmap, format, 0, nullptr);
    m_frame = XFixesCreateRegion(m_display, nullptr, 0);
    m_parts = XFixesCreateRegion(m_display, nullptr, 0);
    m_box = XFixesCreateRegion(m_display, nullptr, 0);
    DamageAll();
    XSync(m_display, False);
    return true;
}

std::vector<FrameCompositor::Client>::iterator FrameCompositor::Find(Window id)
{
    return std::find_if(m_clients.begin(), m_clients.end(), [&](const Client& c) { return c.id == id; });
}

void FrameCompositor::Add(Window id, std::size_t at)
{
    if (id == m_overlay || Find(id) != m_clients.end()) {
        return;
    }
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(m_display, id, &attributes)) {
        return;  // gone already
    }
    Client client;
    client.id = id;
    client.x = attributes.x;
    client.y = attributes.y;
    client.width = attributes.width;
    client.height = attributes.height;
    client.border = attributes.border_width;
    client.inputOutput = attributes.c_class == InputOutput;
    client.visual = attributes.visual;
    if (client.inputOutput) {
        const XRenderPictFormat* format = XRenderFindVisualFormat(m_display, client.visual);
        client.alpha = format != nullptr && format->type == PictTypeDirect && format->direct.alphaMask != 0;
        client.damage = XDamageCreate(m_display, id, XDamageReportNonEmpty);
    }
    m_clients.insert(m_clients.begin() + std::ptrdiff_t(std::min(at, m_clients.size())), client);
    if (attributes.map_state == IsViewable) {
        Client& added = *Find(id);
        added.viewable = true;
        Name(added);
    }
}

void FrameCompositor::Name(Client& client)
{
    Release(client);
    if (!client.inputOutput || !client.viewable) {
        return;
    }
    client.pixmap = XCompositeNameWindowPixmap(m_display, client.id);
    XRenderPictureAttributes attributes{};
    attributes.subwindow_mode = IncludeInferiors;
    client.picture = XRenderCreatePicture(m_display, client.pixmap, XRenderFindVisualFormat(m_display, client.visual),
                                          CPSubwindowMode, &attributes);
    // All of it is shown anew.
    XDamageSubtract(m_display, client.damage, 0, 0);
    DamageExtents(client);
}

void FrameCompositor::Release(Client& client)
{
    if (client.picture != 0) {
        XRenderFreePicture(m_display, client.picture);
        client.picture = 0;
    }
    if (client.pixmap != 0) {
        XFreePixmap(m_display, client.pixmap);
        client.pixmap = 0;
    }
}

void FrameCompositor::Remove(Window id)
{
    const auto client = Find(id);
    if (client == m_clients.end()) {
        return;
    }
    if (client->viewable) {
        DamageExtents(*client);
    }
    // Its damage object went with the window.
    Release(*client);
    m_clients.erase(client);
}

void FrameCompositor::DamageExtents(const Client& client)
{
    XRectangle box{short(client.x), short(client.y), static_cast<unsigned short>(client.width + 2 * client.border),
                   static_cast<unsigned short>(client.height + 2 * client.border)};
    XFixesSetRegion(m_display, m_box, &box, 1);
    XFixesUnionRegion(m_display, m_frame, m_frame, m_box);
}

void FrameCompositor::DamageAll()
{
    XRectangle box{0, 0, static_cast<unsigned short>(m_width), static_cast<unsigned short>(m_height)};
    XFixesSetRegion(m_display, m_frame, &box, 1);
}

// Puts the window just above `below` (at the bottom for none).
void FrameCompositor::Restack(Window id, Window below)
{
    const auto client = Find(id);
    if (client == m_clients.end()) {
        return;
    }
    const Client moved = *client;
    m_clients.erase(client);
    std::size_t at = 0;
    if (below != 0) {
        const auto under = Find(below);
        at = under == m_clients.end() ? m_clients.size() : std::size_t(under - m_clients.begin()) + 1;
    }
    m_clients.insert(m_clients.begin() + std::ptrdiff_t(at), moved);
}

void FrameCompositor::HandleEvents()
{
    while (XEventsQueued(m_display, QueuedAfterReading) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        switch (event.type) {
            case CreateNotify:
                if (event.xcreatewindow.parent == m_root) {
                    Add(event.xcreatewindow.window, m_clients.size());
                }
                break;
            case DestroyNotify:
                Remove(event.xdestroywindow.window);
                break;
            case MapNotify:
                if (const auto client = Find(event.xmap.window); client != m_clients.end()) {
                    client->viewable = true;
                    Name(*client);
                }
                break;
            case UnmapNotify:
                if (const auto client = Find(event.xunmap.window); client != m_clients.end()) {
                    if (client->viewable) {
                        DamageExtents(*client);
                    }
                    client->viewable = false;
                    Release(*client);
                }
                break;
            case ConfigureNotify: {
                const XConfigureEvent& configure = event.xconfigure;
                if (configure.window == m_root) {
                    break;
                }
                const auto client = Find(configure.window);
                if (client == m_clients.end()) {
                    break;
                }
                if (client->viewable) {
                    DamageExtents(*client);
                }
                const bool resized = client->width != configure.width || client->height != configure.height ||
                                     client->border != configure.border_width;
                client->x = configure.x;
                client->y = configure.y;
                client->width = configure.width;
                client->height = configure.height;
                client->border = configure.border_width;
                if (client->viewable) {
                    if (resized) {
                        Name(*client);
                    } else {
                        DamageExtents(*client);
                    }
                }
                Restack(configure.window, configure.above);
                break;
            }
            case ReparentNotify:
                if (event.xreparent.parent == m_root) {
                    Add(event.xreparent.window, m_clients.size());
                } else {
                    Remove(event.xreparent.window);
                }
                break;
            case CirculateNotify:
                if (const auto client = Find(event.xcirculate.window); client != m_clients.end()) {
                    const Client moved = *client;
                    m_clients.erase(client);
                    m_clients.insert(event.xcirculate.place == PlaceOnTop ? m_clients.end() : m_clients.begin(), moved);
                    if (moved.viewable) {
                        DamageExtents(moved);
                    }
                }
                break;
            case Expose:
                DamageAll();
                break;
            default:
                break;  // damage is taken at each tick, whatever was reported
        }
    }
}

void FrameCompositor::PaintFrame()
{
    // What each window was drawn since the last tick, taken now: what it
    // shows at this moment is what this frame paints.
    for (const Client& client : m_clients) {
        if (client.viewable && client.picture != 0) {
            XDamageSubtract(m_display, client.damage, 0, m_parts);
            XFixesTranslateRegion(m_display, m_parts, client.x + client.border, client.y + client.border);
            XFixesUnionRegion(m_display, m_frame, m_frame, m_parts);
        }
    }
    XFixesSetPictureClipRegion(m_display, m_backPicture, 0, 0, m_frame);
    XRenderFillRectangle(m_display, PictOpSrc, m_backPicture, &kBackground, 0, 0, unsigned(m_width),
                         unsigned(m_height));
    for (const Client& client : m_clients) {
        if (client.viewable && client.picture != 0) {
            XRenderComposite(m_display, client.alpha ? PictOpOver : PictOpSrc, client.picture, 0, m_backPicture, 0, 0,
                             0, 0, client.x, client.y, unsigned(client.width + 2 * client.border),
                             unsigned(client.height + 2 * client.border));
        }
    }
    // On the screen in one request: no look sees half a frame.
    XFixesSetPictureClipRegion(m_display, m_overlayPicture, 0, 0, m_frame);
    XRenderComposite(m_display, PictOpSrc, m_backPicture, 0, m_overlayPicture, 0, 0, 0, 0, 0, 0, unsigned(m_width),
                     unsigned(m_height));
    XFixesSetRegion(m_display, m_frame, nullptr, 0);
    XSync(m_display, False);
}

// How punctual the frames were: from each tick to its frame being on the
// screen (the server done with it), for whoever reads the bed's output.
class Punctuality {
public:
    void Note(std::int64_t lateNs, std::int64_t missed)
    {
        ++m_frames;
        m_missed += missed;
        m_earliestNs = std::min(m_earliestNs, lateNs);
        m_latestNs = std::max(m_latestNs, lateNs);
    }

    void ReportEvery(std::int64_t nowNs, int hz)
    {
        if (m_sinceNs == 0) {
            m_sinceNs = nowNs;
        }
        if (nowNs - m_sinceNs < kReportEveryNs) {
            return;
        }
        std::printf(
            "frames at %d Hz: %lld painted, each on the screen %.2f to %.2f ms after its tick; %lld ticks "
            "missed\n",
            hz, static_cast<long long>(m_frames), double(m_earliestNs) / 1e6, double(m_latestNs) / 1e6,
            static_cast<long long>(m_missed));
        std::fflush(stdout);
        *this = Punctuality();
        m_sinceNs = nowNs;
    }

private:
    std::int64_t m_sinceNs = 0;
    std::int64_t m_frames = 0;
    std::int64_t m_missed = 0;
    std::int64_t m_earliestNs = INT64_MAX;
    std::int64_t m_latestNs = 0;
};

}  // namespace

int RunFrameCompositor(int hz, void (*ready)())
{
    if (hz <= 0 || hz > 1000) {
        std::fprintf(stderr, "desktop_load: no frame rate %d Hz\n", hz);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "desktop_load: cannot open the X display\n");
        return 2;
    }
    XSetErrorHandler(IgnoreError);
    // A display's frames come on time whatever the machine does: ask for a
    // real-time priority where the system grants it, above the receiver's.
    sched_param priority{};
    priority.sched_priority = 20;
    const bool realtime = sched_setscheduler(0, SCHED_FIFO, &priority) == 0;

    FrameCompositor compositor(display);
    const char* problem = "";
    if (!compositor.Start(problem)) {
        std::fprintf(stderr, "desktop_load: %s\n", problem);
        return 2;
    }
    std::printf("frame compositor: %d Hz, ticks on whole multiples of %.3f ms on the monotonic clock%s\n", hz,
                1000.0 / hz, realtime ? ", real-time priority" : "");
    Punctuality punctuality;
    std::int64_t tick = TickAfter(NowNs(), hz);
    bool first = true;
    while (true) {
        const std::int64_t dueNs = TickNs(tick, hz);
        SleepUntilNs(dueNs);
        compositor.HandleEvents();
        compositor.PaintFrame();
        const std::int64_t doneNs = NowNs();
        if (first) {
            ready();
            first = false;
        }
        // A tick missed is not made up: the next frame is the next tick.
        const std::int64_t next = std::max(tick + 1, TickAfter(doneNs, hz));
        punctuality.Note(doneNs - dueNs, next - tick - 1);
        punctuality.ReportEvery(doneNs, hz);
        tick = next;
    }
}
