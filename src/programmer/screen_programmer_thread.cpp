#include "programmer/screen_programmer_thread.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

#include "programmer/screen_cast.h"
#include "programmer/screen_programmer.h"
#include "programmer/screen_programmer_x11.h"
#include "programmer/worker_display.h"

namespace {

using Clock = std::chrono::steady_clock;
using Pass = TransmissionSequence::Pass;
using Section = TransmissionSequence::Section;
using std::chrono::milliseconds;

// How often the worker reads the screen back while a flip has not shown
// yet: each look is a round trip to the X server. Where the server tells
// it of every drawing at the panel's middle, it reads at once on such a
// drawing and only seldom otherwise, as every request wakes the server: on
// a busy machine a compositor shows flips later the more requests the
// server serves. The server's time of the drawing tells by when the flip
// showed, and the marks the worker leaves between its reads since when, or
// where the flip waits for a frame's boundary, the server's own time told
// just before it; where there is neither, the steady reads bound it from
// below.
constexpr auto kLookEvery = std::chrono::microseconds(500);
constexpr auto kLookEveryWhenTold = std::chrono::microseconds(2000);
// How often it checks, without asking the server, whether it was told of
// a change, and leaves a mark (a request with no reply) if not.
constexpr auto kToldEvery = std::chrono::microseconds(250);
// Where a flip is placed by the screen's frames, the worker leaves the
// server alone until this long before the boundary it is to show at.
constexpr auto kQuietBeforeBoundary = std::chrono::microseconds(500);
// From this long before that boundary the server tells its own time, every
// millisecond, until the flip shows: its paint there comes after the last.
constexpr auto kTellTimeBeforeBoundary = milliseconds(1);
// How often, during the countdown, it looks whether the screen shows the
// panel's rest picture at all.
constexpr auto kCountdownLookEvery = milliseconds(20);
// A screen cast's frame carries the compositor's time of it, to within this.
constexpr auto kCastFrameSpread = std::chrono::microseconds(500);
// How often, while a probe has not shown yet, it checks whether the server
// has told of it, and leaves a mark if not.
constexpr auto kProbeShownEvery = std::chrono::microseconds(250);
// How long the worker waits between two looks at whether Delete has come,
// should it never be told (it always is: Delete calls OnDelete).
constexpr auto kDeleteCheckEvery = milliseconds(100);

TransferEnd EndOf(const TransmissionSequence& sequence)
{
    return {sequence.GetState(), sequence.FailureText(), sequence.Progress()};
}

}  // namespace

// The worker's side of the transmitter: its connection to the X server and
// what it last drew. Lives on the worker thread, in Entry. It draws, looks,
// waits and reports times; the sequence decides what they mean.
class ScreenProgrammerThread::Worker {
public:
    explicit Worker(ScreenProgrammerThread& thread) : m_thread(thread) {}

    ExitCode Run();

private:
    // Runs `f` on the sequence under the thread's mutex.
    template <typename F>
    auto Locked(F f)
    {
        std::lock_guard<std::mutex> lock(m_thread.m_mutex);
        return f(m_thread.m_sequence);
    }

    // The worker's connection, and what it can read of the screen there.
    void Connect();
    void RunPass(const Pass& pass);
    // The countdown's first second: the panel's pictures, and the rest
    // picture on the screen.
    void Prepare();
    // Draws the pass's flip and reports it.
    void Flip(const Pass& pass);
    // Waits until `until`, looking at the screen meanwhile while the
    // sequence wants it to. Returns early when the pass's transmission
    // ends or the thread is asked to end; with `untilShown`, as soon as no
    // flip awaits a look.
    void WaitUntil(const Pass& pass, Clock::time_point until, bool untilShown = false);
    // No transmission: waits for the idle poll, or less when woken.
    void IdleWait(std::chrono::milliseconds poll);
    // Asked to end: waits for Delete, which must find the thread running.
    void AwaitDelete();
    // One look at the screen, reported.
    void Look();
    // The countdown's probes: the picture up drawn again when one is due,
    // and when the screen showed the one before.
    void Probe();
    // How long to wait at most between two looks for an awaited flip.
    Clock::duration LookEvery() const;
    // The panel back to rest, after a transmission that did not end there.
    void Rest();
    // Tells the GUI thread how the pass's transmission ended, once.
    void PostEndIfOver(const Pass& pass);
    void Post(std::function<void(TransmitterView&)> report) { m_thread.m_dialog->Post(std::move(report)); }
    // The texts and gauge of a pass, for the GUI thread.
    void PostSection(unsigned transmission, const Section& section);
    // The report of a flip's pass waits until the screen shows the flip:
    // the dialog's own drawing (and a compositor's for it) then comes after
    // the flip's frame, never in the way of the next flip.
    void PostHeldSection(bool atEnd = false);
    // The texts and gauge of a pass: posted now, or held until a flip shows.
    void Report(const Pass& pass, const Section& section);
    bool KeepsOn(const Pass& pass);

    // The desktop's screen cast, where the X server is XWayland: set up
    // for the panel's middle, unless it was refused before.
    void OpenCast(int x, int y);
    // The dialog was shown: the screen cast, before any Start.
    void PanelShown();
    // Hands the cast's new frames to the sequence in order, each as a look
    // at the screen (and as the showing of a probe); where none came,
    // what the screen showed up to the time nothing more can come.
    void TakeFrames();
    bool ReadsCast() const { return m_cast && m_cast->Running(); }

    ScreenProgrammerThread& m_thread;
    ScreenProgrammer* const m_panel = m_thread.m_dialog->Panel();
    std::unique_ptr<WorkerDisplay> m_display;
    bool m_xwayland = false;
    std::unique_ptr<ScreenCast> m_cast;
    bool m_castRefused = false;
    std::uint64_t m_castFrame = 0;       // the last frame handed to the sequence
    Clock::time_point m_castFrameShown;  // and when it showed
    Clock::time_point m_lastDrawn;       // the latest drawing left for the server
    unsigned m_seenPanelShown = 0;
    bool m_drawnInverted = false;  // what the worker last drew into the panel
    bool m_tellsTime = false;      // the server tells its time until the awaited flip shows
    Clock::time_point m_nextLook;
    bool m_checkScreenDue = false;
    bool m_sectionHeld = false;
    bool m_releaseHeld = false;  // once no flip awaits the screen
    unsigned m_heldTransmission = 0;
    Section m_heldSection;
    unsigned m_endPosted = 0;  // the transmission whose end was posted
    unsigned m_seenWakes = 0;
};

ScreenProgrammerThread::ScreenProgrammerThread(TransmitterView* dialog)
    : wxThread(wxTHREAD_JOINABLE), m_dialog(dialog), m_displayName(DisplayName())
{
}

void ScreenProgrammerThread::AskToEnd()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ending = true;
        ++m_wakes;
    }
    m_wake.notify_all();
}

void ScreenProgrammerThread::OnDelete()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_deleting = true;
        ++m_wakes;
    }
    m_wake.notify_all();
}

void ScreenProgrammerThread::PanelShown()
{
    ScreenProgrammer* panel = m_dialog->Panel();
    const wxSize size = panel->GetSize();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_sequence.IsActive()) {
            m_panelWindow = NativeWindowOf(panel);
            m_panelWidth = size.GetWidth();
            m_panelHeight = size.GetHeight();
        }
        ++m_panelShown;
        ++m_wakes;
    }
    m_wake.notify_all();
}

bool ScreenProgrammerThread::FocusLost()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sequence.FocusLost();
}

void ScreenProgrammerThread::SetScreenCastToken(const std::string& token)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_castToken = token;
}

double ScreenProgrammerThread::FramePeriodMs() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sequence.FlipsOnFrames() ? m_sequence.FramePeriodMs() : 0;
}

bool ScreenProgrammerThread::IsRunning() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sequence.IsRunning();
}

unsigned ScreenProgrammerThread::Transmission() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sequence.Transmission();
}

TransmissionSequence::Check ScreenProgrammerThread::GetCheck() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sequence.GetCheck();
}

TransferEnd ScreenProgrammerThread::End() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return EndOf(m_sequence);
}

TransmissionSequence::SegmentRef ScreenProgrammerThread::FailedSegment() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sequence.FailedSegment();
}

std::vector<TransmissionSequence::FlipRecord> ScreenProgrammerThread::Flips() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sequence.Flips();
}

void ScreenProgrammerThread::StartTransmission()
{
    m_dialog->SetGauge(0);
    m_dialog->SetButtonLabel("Stop");
    // Every byte begins at the rest picture, also where a Stop during the
    // last bit left the inverted one up: the first flip of this transfer
    // must change what the screen shows.
    ScreenProgrammer* panel = m_dialog->Panel();
    panel->PaintRest();
    const wxSize size = panel->GetSize();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_panelWindow = NativeWindowOf(panel);
        m_panelWidth = size.GetWidth();
        m_panelHeight = size.GetHeight();
        // A worker still in a pass of a stopped transmission finds a new
        // transmission number and leaves the counters alone, so this one
        // begins at the countdown and byte 0.
        m_sequence.Start(m_dialog->ProgramImage());
        ++m_wakes;
    }
    m_wake.notify_all();
}

bool ScreenProgrammerThread::StopTransmission()
{
    bool toRest;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_sequence.IsRunning()) {
            // It has ended already; its end is on the way to the dialog.
            return false;
        }
        toRest = m_sequence.Stop();
        ++m_wakes;
    }
    m_wake.notify_all();
    m_dialog->SetStatus("Programming...Stopped");
    m_dialog->SetButtonLabel("Start");
    if (toRest) {
        // The panel shows the rest picture whenever no transmission runs.
        // The worker, woken, draws it too, after a flip it may have had
        // under way.
        m_dialog->Panel()->PaintRest();
    }
    // Otherwise the last bit is on the screen: its closing flip still comes
    // and the transmission ends as Done.
    return toRest;
}

bool ScreenProgrammerThread::WindowHidden()
{
    bool failed;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        failed = m_sequence.Fail(TransmissionSequence::Failure::Hidden);
        ++m_wakes;
    }
    m_wake.notify_all();
    return failed;
}

wxThread::ExitCode ScreenProgrammerThread::Entry()
{
    Worker worker(*this);
    return worker.Run();
}

wxThread::ExitCode ScreenProgrammerThread::Worker::Run()
{
    Connect();
    while (true) {
        Pass pass;
        bool ending;
        {
            std::lock_guard<std::mutex> lock(m_thread.m_mutex);
            ending = m_thread.m_ending;
            pass = m_thread.m_sequence.NextPass();
        }
        if (ending) {
            AwaitDelete();
            return 0;
        }
        if (m_thread.TestDestroy()) {
            return 0;
        }
        if (pass.kind == Pass::Kind::Idle) {
            PanelShown();
            Rest();
            if (m_display) {
                if (m_tellsTime) {
                    m_display->StopTellingTime();  // a transfer ended with a flip awaited
                    m_tellsTime = false;
                }
                m_display->DropChanges();
            }
            IdleWait(milliseconds(pass.sleepMs));
            continue;
        }
        RunPass(pass);
        PostEndIfOver(pass);
        Locked([&](TransmissionSequence& sequence) { sequence.PassEnded(pass); });
    }
}

void ScreenProgrammerThread::Worker::Connect()
{
    m_display = std::make_unique<WorkerDisplay>(m_thread.m_displayName);
    if (!m_display->Connected()) {
        return;  // tried again at the next Start
    }
    // A rootless XWayland's root window has no pixels: the screen may read
    // black there although it shows the panel, until the desktop's screen
    // cast shows it.
    m_xwayland = m_display->IsXWayland();
    const auto access = m_xwayland && !ReadsCast() ? TransmissionSequence::ScreenAccess::MaybeBlind
                                                   : TransmissionSequence::ScreenAccess::Readable;
    Locked([&](TransmissionSequence& sequence) { sequence.SetScreenAccess(access); });
}

void ScreenProgrammerThread::Worker::OpenCast(int x, int y)
{
    if (m_castRefused) {
        return;
    }
    ScreenCast::Options options;
    options.x = x;
    options.y = y;
    options.lookOffset = WorkerDisplay::kLookOffset;
    {
        std::lock_guard<std::mutex> lock(m_thread.m_mutex);
        options.restoreToken = m_thread.m_castToken;
    }
    options.cancelled = [this] {
        std::lock_guard<std::mutex> lock(m_thread.m_mutex);
        return m_thread.m_ending || m_thread.m_deleting;
    };
    m_cast.reset();
    m_cast = std::make_unique<ScreenCast>(options);
    const bool runs = m_cast->Running();
    // Asked once: a service that is not there, or a user who said no, is
    // not asked again while the dialog is open.
    m_castRefused = !runs;
    m_castFrame = runs ? m_cast->Latest().number : 0;
    m_castFrameShown = runs ? m_cast->Latest().shown : Clock::time_point();
    const auto access = runs ? TransmissionSequence::ScreenAccess::Readable : TransmissionSequence::ScreenAccess::None;
    Locked([&](TransmissionSequence& sequence) { sequence.SetScreenAccess(access); });
    Post([access](TransmitterView& view) { view.ShowScreenAccess(access); });
    if (runs && !m_cast->RestoreToken().empty()) {
        Post([token = m_cast->RestoreToken()](TransmitterView& view) { view.KeepScreenCastToken(token); });
    }
    if (!runs) {
        m_cast.reset();
    }
}

void ScreenProgrammerThread::Worker::PanelShown()
{
    std::uint32_t window;
    int width;
    int height;
    {
        std::lock_guard<std::mutex> lock(m_thread.m_mutex);
        if (m_thread.m_panelShown == m_seenPanelShown) {
            return;
        }
        m_seenPanelShown = m_thread.m_panelShown;
        window = m_thread.m_panelWindow;
        width = m_thread.m_panelWidth;
        height = m_thread.m_panelHeight;
    }
    int x = 0;
    int y = 0;
    if (m_xwayland && !m_cast && m_display && m_display->OnScreen(window, width / 2, height / 2, x, y)) {
        OpenCast(x, y);
    }
}

void ScreenProgrammerThread::Worker::TakeFrames()
{
    if (!m_cast) {
        return;
    }
    while (true) {
        // Without waiting: the next frame, or up to when nothing new shows.
        const ScreenCast::Wait wait = m_cast->WaitForFrame(m_castFrame, Clock::time_point());
        ScreenLook look;
        if (wait.frame) {
            const ScreenCast::Frame& frame = *wait.frame;
            m_castFrame = frame.number;
            look.ok = frame.ok;
            look.picture = frame.picture;
            if (frame.compositorTime) {
                // The compositor's own time of the frame: it showed then.
                look.before = frame.shown;
                look.after = frame.shown;
                look.changeTimed = true;
                look.firstChange = frame.shown - kCastFrameSpread;
                look.lastChange = frame.shown + kCastFrameSpread;
            } else {
                look.before = frame.shown;
                look.after = frame.arrived;
                look.firstChange = frame.shown;
            }
            // A paint sooner than the stream's fastest after the frame
            // before sends no frame: what was drawn before then may have
            // shown with such a paint, at any time since that frame.
            const Clock::duration fewest = m_cast->FewestBetweenFrames();
            if (fewest > Clock::duration::zero() && m_castFrameShown != Clock::time_point() &&
                m_lastDrawn < m_castFrameShown + fewest) {
                look.changeTimed = true;
                look.firstChange = m_castFrameShown;
            }
            m_castFrameShown = frame.shown;
            Locked([&](TransmissionSequence& sequence) {
                if (sequence.AwaitsProbe()) {
                    sequence.ProbeShown({look.firstChange, look.after + kCastFrameSpread});
                }
                sequence.Looked(look);
            });
            continue;
        }
        // Nothing new up to then: the screen went on showing what the last
        // frame showed; once the stream has ended, nothing can be read.
        const ScreenCast::Frame latest = m_cast->Latest();
        look.ok = m_cast->Running() && latest.ok;
        look.picture = latest.picture;
        look.before = wait.quietUntil;
        look.after = m_cast->Running() ? wait.quietUntil : Clock::now();
        Locked([&](TransmissionSequence& sequence) { sequence.Looked(look); });
        return;
    }
}

void ScreenProgrammerThread::Worker::AwaitDelete()
{
    std::unique_lock<std::mutex> lock(m_thread.m_mutex);
    while (!m_thread.m_deleting) {
        m_thread.m_wake.wait_for(lock, kDeleteCheckEvery);
        lock.unlock();
        const bool deleted = m_thread.TestDestroy();
        lock.lock();
        if (deleted) {
            return;
        }
    }
}

void ScreenProgrammerThread::Worker::PostSection(unsigned transmission, const Section& section)
{
    if (section.countdown > 0 || section.programming || section.gauge >= 0 || section.serverOnly) {
        Post([transmission, section](TransmitterView& view) { view.ShowSection(transmission, section); });
    }
}

void ScreenProgrammerThread::Worker::PostHeldSection(bool atEnd)
{
    if (m_sectionHeld && (m_releaseHeld || atEnd)) {
        m_sectionHeld = false;
        PostSection(m_heldTransmission, m_heldSection);
    }
}

void ScreenProgrammerThread::Worker::Report(const Pass& pass, const Section& section)
{
    // On XWayland the panel and the rest of the dialog reach the compositor
    // as one surface: every repaint of the dialog holds the panel's next
    // flip back until the compositor has shown it, and the toolkit paints
    // some tens of milliseconds after it is asked to. There the texts and
    // gauge wait for a flip that begins a long segment to show, so that the
    // dialog's repaint falls in that segment; elsewhere for the pass's own
    // flip to show, or go at once.
    if (m_xwayland && pass.kind != Pass::Kind::Countdown) {
        if (!m_sectionHeld || m_heldTransmission != pass.transmission) {
            m_heldSection = Section();
        }
        m_heldSection.programming = m_heldSection.programming || section.programming;
        m_heldSection.serverOnly = m_heldSection.serverOnly || section.serverOnly;
        m_heldSection.gauge = std::max(m_heldSection.gauge, section.gauge);
        m_heldTransmission = pass.transmission;
        m_sectionHeld = true;
        m_releaseHeld = section.flip && pass.sleepMs >= kLongPhaseMs;
        return;
    }
    if (section.flip) {
        m_sectionHeld = true;
        m_releaseHeld = true;
        m_heldTransmission = pass.transmission;
        m_heldSection = section;
        return;
    }
    PostSection(pass.transmission, section);
}

void ScreenProgrammerThread::Worker::RunPass(const Pass& pass)
{
    WaitUntil(pass, pass.due);
    PostHeldSection();
    if (Locked([](TransmissionSequence& sequence) { return sequence.AwaitsFlip(); })) {
        Look();  // its segment has ended: now or never
    }
    const Section section =
        Locked([&](TransmissionSequence& sequence) { return sequence.BeginSection(pass, Clock::now()); });
    if (!section.carryOut) {
        return;  // stopped, failed or replaced
    }
    // The dialog's texts and gauge follow on the GUI thread, a flip's once
    // the screen shows it: the GUI thread's wake-up and the drawing it asks
    // of the server (and of a compositor) then fall in the wait for the
    // next flip, not in the way of this one.
    if (!section.flip) {
        Report(pass, section);
    }
    if (pass.kind == Pass::Kind::Countdown && pass.phase == -TransmissionSequence::kCountdownPasses) {
        Prepare();
    }
    if (section.done) {
        return;  // an empty image: nothing to flip
    }
    m_checkScreenDue = m_checkScreenDue || section.checkScreen;
    if (section.flip) {
        Flip(pass);
        // Also after a flip that failed the transmission: the gauge shows
        // how far it came.
        Report(pass, section);
    }
    if (section.awaitShown) {
        // Done only once the last closing flip is on the screen.
        const Clock::time_point deadline =
            Locked([](TransmissionSequence& sequence) { return sequence.FlipDeadline(); });
        WaitUntil(pass, deadline, true);
        if (Locked([](TransmissionSequence& sequence) { return sequence.AwaitsFlip(); })) {
            Look();  // the last look, at its deadline
        }
    }
}

void ScreenProgrammerThread::Worker::Prepare()
{
    std::uint32_t window;
    int width;
    int height;
    {
        std::lock_guard<std::mutex> lock(m_thread.m_mutex);
        window = m_thread.m_panelWindow;
        width = m_thread.m_panelWidth;
        height = m_thread.m_panelHeight;
    }
    using Failure = TransmissionSequence::Failure;
    if (!m_display || !m_display->Connected()) {
        Connect();
    }
    if (!m_display->Connected()) {
        Locked([](TransmissionSequence& sequence) { return sequence.Fail(Failure::NoDisplay); });
        return;
    }
    const WorkerDisplay::Placement placement = m_display->Prepare(window, width, height);
    if (placement != WorkerDisplay::Placement::OnScreen) {
        const Failure failure =
            placement == WorkerDisplay::Placement::OffScreen ? Failure::OffScreen : Failure::NotDrawn;
        Locked([&](TransmissionSequence& sequence) { return sequence.Fail(failure); });
        return;
    }
    if (m_xwayland && (!ReadsCast() || !m_cast->WatchAt(m_display->MiddleX(), m_display->MiddleY()))) {
        // The dialog is shown now, or on another monitor than the cast's.
        m_cast.reset();
        OpenCast(m_display->MiddleX(), m_display->MiddleY());
    }
    // The rest picture, whatever a stopped transmission left up.
    m_panel->SetInverted(false);
    if (!m_display->Draw(false, false).ok) {
        Locked([](TransmissionSequence& sequence) { return sequence.Fail(Failure::NotDrawn); });
        return;
    }
    m_drawnInverted = false;
    m_checkScreenDue = true;
}

void ScreenProgrammerThread::Worker::Flip(const Pass& pass)
{
    const bool inverted = !m_drawnInverted;
    // What the panel paints from now on, should the toolkit ask it to.
    m_panel->SetInverted(inverted);
    const auto check = Locked([](TransmissionSequence& sequence) { return sequence.GetCheck(); });
    const bool onScreen = check == TransmissionSequence::Check::Screen;
    // Where the root window is read back, the first look rides on the
    // drawing's round trip: a plain server shows the flip already. Where the
    // screen is not read at all, the same round trip says whether the
    // window is viewable.
    const bool readRoot = onScreen && !m_cast;
    ScreenLook look;
    const ScreenDrawing drawn = m_display->Draw(inverted, !onScreen, readRoot ? &look : nullptr);
    m_lastDrawn = drawn.sent;
    m_drawnInverted = inverted;
    const Clock::time_point showsFrom = Locked([&](TransmissionSequence& sequence) {
        if (sequence.FlipDrawn(pass, inverted, drawn) && readRoot) {
            sequence.Looked(look);
        }
        return sequence.FlipShowsFrom();
    });
    if (showsFrom != Clock::time_point() && !m_cast && m_display->WatchesChanges()) {
        // Placed by the frames, the flip shows at a compositor's paint at
        // that boundary, which a busy server may carry out before any mark
        // of the worker's: its own time, told before the paint, bounds it.
        m_display->TellTimeFrom(showsFrom - kTellTimeBeforeBoundary);
        m_tellsTime = true;
    }
    m_nextLook = Clock::now() + LookEvery();
}

void ScreenProgrammerThread::Worker::WaitUntil(const Pass& pass, Clock::time_point until, bool untilShown)
{
    // Told of each change: by the server (DAMAGE), or by the screen cast's
    // frames.
    const bool told = m_cast || (m_display && m_display->WatchesChanges());
    Clock::time_point nextCountdownLook = Clock::now();
    while (true) {
        bool awaits;
        bool wantsLooks;
        Clock::time_point quietUntil;
        {
            std::lock_guard<std::mutex> lock(m_thread.m_mutex);
            awaits = m_thread.m_sequence.AwaitsFlip();
            wantsLooks = m_thread.m_sequence.WantsLooks();
            // Told by the server, a flip placed by the frames needs no look
            // and no mark long before its frame's boundary: it shows at the
            // boundary, and the marks and the server's time from just before
            // it bound that from below. Every request to the server and
            // every wake-up here would only hold back the compositor's paint
            // at that boundary on a busy machine.
            if (told && !m_cast) {
                quietUntil = m_thread.m_sequence.FlipShowsFrom() - kQuietBeforeBoundary;
            }
        }
        const bool quiet = awaits && Clock::now() < quietUntil;
        if (m_display && m_display->Connected() && !quiet) {
            const bool changed = told && (m_cast ? m_cast->Latest().number != m_castFrame : m_display->ScreenChanged());
            if (awaits && (Clock::now() >= m_nextLook || changed)) {
                Look();
                m_nextLook = Clock::now() + LookEvery();
            } else if (awaits && told && !m_cast) {
                // Between two looks a mark: the flip shows after the last
                // one the server carried out before it.
                m_display->Mark();
            } else if (!awaits && wantsLooks && Clock::now() >= nextCountdownLook) {
                // The countdown: does the screen show the panel at all?
                Look();
                nextCountdownLook = Clock::now() + kCountdownLookEvery;
            }
            if (!awaits && m_tellsTime) {
                m_display->StopTellingTime();
                m_tellsTime = false;
            }
            if (!awaits) {
                PostHeldSection();
                Probe();
            }
            if (m_checkScreenDue && !awaits) {
                // Asked once a byte, while no flip awaits a look, so the
                // round trip never delays one.
                m_checkScreenDue = false;
                const bool on = m_display->ScreenIsOn();
                Locked([&](TransmissionSequence& sequence) { sequence.ScreenOn(on); });
                if (Locked([](TransmissionSequence& s) { return s.GetCheck(); }) ==
                    TransmissionSequence::Check::ServerOnly) {
                    // Nothing shows the screen: the server's stacking order
                    // tells of a window over the panel.
                    ScreenBox panel;
                    std::vector<ScreenBox> above;
                    if (m_display->WindowsAbovePanel(panel, above)) {
                        Locked([&](TransmissionSequence& sequence) { sequence.WindowsAbove(panel, above); });
                    }
                }
            }
        }
        const Clock::time_point now = Clock::now();
        if (!KeepsOn(pass) || (untilShown && !awaits) || now >= until) {
            return;
        }
        Clock::time_point wakeAt = until;
        if (quiet) {
            wakeAt = std::min(until, quietUntil);
        } else if (awaits) {
            wakeAt = std::min(until, told ? std::min(m_nextLook, now + kToldEvery) : m_nextLook);
        } else if (wantsLooks) {
            wakeAt = std::min(until, nextCountdownLook);
        }
        const auto [probeAt, probeAwaited] = Locked([](TransmissionSequence& sequence) {
            return std::make_pair(sequence.NextProbe(), sequence.AwaitsProbe());
        });
        if (probeAt != Clock::time_point()) {
            wakeAt = std::min(wakeAt, probeAt);
        }
        if (probeAwaited) {
            wakeAt = std::min(wakeAt, now + kProbeShownEvery);
        }
        std::unique_lock<std::mutex> lock(m_thread.m_mutex);
        m_thread.m_wake.wait_until(lock, wakeAt, [this] { return m_thread.m_wakes != m_seenWakes; });
        m_seenWakes = m_thread.m_wakes;
    }
}

void ScreenProgrammerThread::Worker::Probe()
{
    const auto [probeAt, probeAwaited] = Locked(
        [](TransmissionSequence& sequence) { return std::make_pair(sequence.NextProbe(), sequence.AwaitsProbe()); });
    if (probeAwaited && m_cast) {
        TakeFrames();
    } else if (probeAwaited) {
        TransmissionSequence::Shown shown;
        if (m_display->RedrawShown(shown.earliest, shown.latest)) {
            Locked([&](TransmissionSequence& sequence) { sequence.ProbeShown(shown); });
        } else {
            m_display->Mark();  // it shows after the last mark carried out before it
        }
    }
    if (probeAt != Clock::time_point() && Clock::now() >= probeAt) {
        const ScreenDrawing drawn = m_display->Redraw(m_drawnInverted);
        m_lastDrawn = drawn.sent;
        Locked([&](TransmissionSequence& sequence) { sequence.Probed(drawn); });
    }
}

void ScreenProgrammerThread::Worker::IdleWait(milliseconds poll)
{
    std::unique_lock<std::mutex> lock(m_thread.m_mutex);
    // A Start or Stop since the last wait ends this one at once.
    m_thread.m_wake.wait_for(lock, poll, [this] { return m_thread.m_ending || m_thread.m_wakes != m_seenWakes; });
    m_seenWakes = m_thread.m_wakes;
}

bool ScreenProgrammerThread::Worker::KeepsOn(const Pass& pass)
{
    if (m_thread.TestDestroy()) {
        return false;
    }
    std::lock_guard<std::mutex> lock(m_thread.m_mutex);
    return !m_thread.m_ending && m_thread.m_sequence.IsActiveFor(pass);
}

Clock::duration ScreenProgrammerThread::Worker::LookEvery() const
{
    return m_display && m_display->WatchesChanges() ? kLookEveryWhenTold : kLookEvery;
}

void ScreenProgrammerThread::Worker::Look()
{
    if (m_cast) {
        TakeFrames();
        return;
    }
    if (!m_display) {
        return;
    }
    const ScreenLook look = m_display->LookAtScreen();
    Locked([&](TransmissionSequence& sequence) { sequence.Looked(look); });
}

void ScreenProgrammerThread::Worker::Rest()
{
    if (!m_drawnInverted || !m_display) {
        return;
    }
    m_panel->SetInverted(false);
    m_drawnInverted = false;
    if (!m_display->Draw(false, false).ok) {
        // The inverted picture is still up. The toolkit paints the rest
        // picture instead, and the next Start connects anew: this
        // connection is of no more use.
        m_panel->SetInverted(true);
        m_display.reset();
        Post([](TransmitterView& view) { view.PaintRest(); });
    }
}

void ScreenProgrammerThread::Worker::PostEndIfOver(const Pass& pass)
{
    TransferEnd end;
    {
        std::lock_guard<std::mutex> lock(m_thread.m_mutex);
        const TransmissionSequence& sequence = m_thread.m_sequence;
        const bool over = sequence.GetState() == TransmissionSequence::State::Done ||
                          sequence.GetState() == TransmissionSequence::State::Failed;
        if (!over || sequence.Transmission() != pass.transmission || m_endPosted == pass.transmission) {
            return;
        }
        m_endPosted = pass.transmission;
        end = EndOf(sequence);
    }
    // A failed transfer leaves the panel at rest at once.
    PostHeldSection(true);
    Rest();
    Post([transmission = pass.transmission, end](TransmitterView& view) { view.ShowEnd(transmission, end); });
}
