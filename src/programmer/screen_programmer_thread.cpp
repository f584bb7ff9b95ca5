#include "programmer/screen_programmer_thread.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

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
// server serves. The server's time of the drawing tells when the flip
// showed; where there is none, the steady reads bound it from below.
constexpr auto kLookEvery = std::chrono::microseconds(500);
constexpr auto kLookEveryWhenTold = std::chrono::microseconds(2000);
// How often it checks, without asking the server, whether it was told of
// a change.
constexpr auto kToldEvery = std::chrono::microseconds(250);
// How often, during the countdown, it looks whether the screen shows the
// panel's rest picture at all.
constexpr auto kCountdownLookEvery = milliseconds(20);
// How long the worker waits between two looks at whether Delete has come,
// should it never be told (it always is: Delete calls OnDelete).
constexpr auto kDeleteCheckEvery = milliseconds(100);

TransferEnd EndOf(const TransmissionSequence& sequence)
{
    return {sequence.GetState(), sequence.FailureText()};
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
    // How long to wait at most between two looks for an awaited flip.
    Clock::duration LookEvery() const;
    // The panel back to rest, after a transmission that did not end there.
    void Rest();
    // Tells the GUI thread how the pass's transmission ended, once.
    void PostEndIfOver(const Pass& pass);
    void Post(std::function<void(TransmitterView&)> report) { m_thread.m_dialog->Post(std::move(report)); }
    bool KeepsOn(const Pass& pass);

    ScreenProgrammerThread& m_thread;
    ScreenProgrammer* const m_panel = m_thread.m_dialog->Panel();
    std::unique_ptr<WorkerDisplay> m_display;
    bool m_drawnInverted = false;  // what the worker last drew into the panel
    Clock::time_point m_nextLook;
    bool m_checkScreenDue = false;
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
            Rest();
            if (m_display) {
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
    // black there although it shows the panel.
    const auto access = m_display->IsXWayland() ? TransmissionSequence::ScreenAccess::MaybeBlind
                                                : TransmissionSequence::ScreenAccess::Readable;
    Locked([&](TransmissionSequence& sequence) { sequence.SetScreenAccess(access); });
    Post([access](TransmitterView& view) { view.ShowScreenAccess(access); });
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

void ScreenProgrammerThread::Worker::RunPass(const Pass& pass)
{
    WaitUntil(pass, pass.due);
    if (Locked([](TransmissionSequence& sequence) { return sequence.AwaitsFlip(); })) {
        Look();  // its segment has ended: now or never
    }
    const Section section =
        Locked([&](TransmissionSequence& sequence) { return sequence.BeginSection(pass, Clock::now()); });
    if (!section.carryOut) {
        return;  // stopped, failed or replaced
    }
    // The dialog's texts and gauge follow on the GUI thread, a flip's once
    // it has reached the X server: the GUI thread's wake-up and the drawing
    // it asks of the server (and of a compositor) then fall in the wait for
    // the next flip, not in the way of this one.
    const auto showSection = [&] {
        if (section.countdown > 0 || section.programming || section.gauge >= 0 || section.serverOnly) {
            Post([transmission = pass.transmission, section](TransmitterView& view) {
                view.ShowSection(transmission, section);
            });
        }
    };
    if (!section.flip) {
        showSection();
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
        showSection();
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
    // Where the screen is read back, the first look rides on the drawing's
    // round trip: a plain server shows the flip already. Where it is not,
    // the same round trip says whether the window is viewable.
    ScreenLook look;
    const ScreenDrawing drawn = m_display->Draw(inverted, !onScreen, onScreen ? &look : nullptr);
    m_drawnInverted = inverted;
    Locked([&](TransmissionSequence& sequence) {
        if (sequence.FlipDrawn(pass, inverted, drawn) && onScreen) {
            sequence.Looked(look);
        }
    });
    m_nextLook = Clock::now() + LookEvery();
}

void ScreenProgrammerThread::Worker::WaitUntil(const Pass& pass, Clock::time_point until, bool untilShown)
{
    const bool told = m_display && m_display->WatchesChanges();
    Clock::time_point nextCountdownLook = Clock::now();
    while (true) {
        bool awaits;
        bool wantsLooks;
        {
            std::lock_guard<std::mutex> lock(m_thread.m_mutex);
            awaits = m_thread.m_sequence.AwaitsFlip();
            wantsLooks = m_thread.m_sequence.WantsLooks();
        }
        if (m_display && m_display->Connected()) {
            if (awaits && (Clock::now() >= m_nextLook || (told && m_display->ScreenChanged()))) {
                Look();
                m_nextLook = Clock::now() + LookEvery();
            } else if (!awaits && wantsLooks && Clock::now() >= nextCountdownLook) {
                // The countdown: does the screen show the panel at all?
                Look();
                nextCountdownLook = Clock::now() + kCountdownLookEvery;
            }
            if (m_checkScreenDue && !awaits) {
                // Asked once a byte, while no flip awaits a look, so the
                // round trip never delays one.
                m_checkScreenDue = false;
                const bool on = m_display->ScreenIsOn();
                Locked([&](TransmissionSequence& sequence) { sequence.ScreenOn(on); });
            }
        }
        const Clock::time_point now = Clock::now();
        if (!KeepsOn(pass) || (untilShown && !awaits) || now >= until) {
            return;
        }
        Clock::time_point wakeAt = until;
        if (awaits) {
            wakeAt = std::min(until, told ? std::min(m_nextLook, now + kToldEvery) : m_nextLook);
        } else if (wantsLooks) {
            wakeAt = std::min(until, nextCountdownLook);
        }
        std::unique_lock<std::mutex> lock(m_thread.m_mutex);
        m_thread.m_wake.wait_until(lock, wakeAt, [this] { return m_thread.m_wakes != m_seenWakes; });
        m_seenWakes = m_thread.m_wakes;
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
    Rest();
    Post([transmission = pass.transmission, end](TransmitterView& view) { view.ShowEnd(transmission, end); });
}
