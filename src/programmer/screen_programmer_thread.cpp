#include "programmer/screen_programmer_thread.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "programmer/screen_awake.h"
#include "programmer/screen_programmer.h"
#include "programmer/screen_programmer_dialog.h"
#include "programmer/screen_programmer_x11.h"
#include "programmer/worker_display.h"

namespace {

using Clock = std::chrono::steady_clock;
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
// How often, during the countdown, it looks whether the screen can be read
// back at all: whether the rest picture shows there.
constexpr auto kReadBackEvery = milliseconds(20);

// Under the status line while the screen cannot be read back.
constexpr char kServerOnlyNote[] = "Timing was checked at the display server only";

}  // namespace

// The worker's side of the transmitter: its connection to the X server,
// what it last drew, and the flip it waits to see on the screen. Lives on
// the worker thread, in Entry.
class ScreenProgrammerThread::Worker {
public:
    explicit Worker(ScreenProgrammerThread& thread) : m_thread(thread) {}

    ExitCode Run();

private:
    // Whether the screen can be read back at the panel, for a transmission.
    enum class ReadBack { Unknown, Works, Unavailable };

    // A flip drawn and not yet seen on the screen.
    struct Awaited {
        Pass pass;
        bool inverted = false;
        Clock::time_point sent;       // left for the X server
        Clock::time_point deadline;   // its segment ends
        Clock::time_point notBefore;  // a look that did not see it began then
    };

    void RunPass(const Pass& pass);
    // The countdown's first second: the worker's connection, the panel's
    // pictures, and the rest picture on the screen.
    void Prepare();
    // Draws the pass's flip; false when that failed the transmission.
    bool Flip(const Pass& pass, const Section& section, Clock::time_point& sleepFrom);
    // Sleeps until `until`, looking at the screen meanwhile while a flip
    // awaits it. Returns early when the pass's transmission ends or the
    // thread is asked to end; with `untilShown`, as soon as no flip awaits.
    void Sleep(const Pass& pass, Clock::time_point until, bool untilShown = false);
    // No transmission: waits for the idle poll, or less when woken.
    void IdleWait(std::chrono::milliseconds poll);
    // One look at the screen for the awaited flip.
    void LookForFlip();
    // What a look tells of the awaited flip.
    void TakeLook(const WorkerDisplay::Look& look);
    // How long to wait at most between two looks for an awaited flip.
    Clock::duration LookEvery() const;
    // The panel back to rest, after a transmission that did not end there.
    void Rest();
    // Tells the GUI thread how the pass's transmission ended, once.
    void PostEndIfOver(const Pass& pass);
    void Fail(TransmissionSequence::Failure failure);
    bool KeepsOn(const Pass& pass);

    ScreenProgrammerThread& m_thread;
    std::unique_ptr<WorkerDisplay> m_display;
    bool m_drawnInverted = false;  // what the worker last drew into the panel
    ReadBack m_readBack = ReadBack::Unknown;
    // Some look of the countdown could read the screen at all.
    bool m_screenReadable = false;
    // The X server is XWayland, whose root window may have no pixels.
    bool m_xwayland = false;
    Clock::time_point m_nextReadBackLook;
    std::optional<Awaited> m_awaited;
    Clock::time_point m_nextLook;  // at the latest, for the awaited flip
    bool m_checkScreenDue = false;
    unsigned m_endPosted = 0;  // the transmission whose end was posted
    unsigned m_seenWakes = 0;
};

ScreenProgrammerThread::ScreenProgrammerThread(ScreenProgrammerDialog* dialog)
    : wxThread(wxTHREAD_JOINABLE), m_dialog(dialog), m_displayName(DisplayName())
{
}

void ScreenProgrammerThread::Wake()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_wakes;
    }
    m_wake.notify_all();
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

TransmissionSequence::SegmentRef ScreenProgrammerThread::FailedSegment() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sequence.FailedSegment();
}

void ScreenProgrammerThread::StartTransmission()
{
    m_dialog->m_gauge->SetValue(0);
    m_dialog->m_buttonStartStop->SetLabel(wxT("Stop"));
    m_dialog->ShowFailureReason(wxString());
    m_note.clear();
    // Every byte begins at the rest picture, also where a Stop during the
    // last bit left the inverted one up: the first flip of this transfer
    // must change what the screen shows.
    PanelToRest();
    m_dialog->m_screenAwake->Hold();
    const wxSize size = m_dialog->m_screen->GetSize();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_panelWindow = NativeWindowOf(m_dialog->m_screen);
        m_panelWidth = size.GetWidth();
        m_panelHeight = size.GetHeight();
        // A worker still in a pass of a stopped transmission finds a new
        // transmission number and leaves the counters alone, so this one
        // begins at the countdown and byte 0.
        m_sequence.Start(m_dialog->m_image);
        m_shownTransmission = m_sequence.Transmission();
        ++m_wakes;
    }
    m_shownRunning = true;
    m_endShown = false;
    m_wake.notify_all();
}

void ScreenProgrammerThread::StopTransmission()
{
    bool toRest;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_sequence.IsRunning()) {
            // It has ended already; its end is on the way to the dialog.
            return;
        }
        toRest = m_sequence.Stop();
        ++m_wakes;
    }
    m_wake.notify_all();
    m_shownRunning = false;
    m_dialog->m_statusText->SetLabel(wxT("Programming...Stopped"));
    m_dialog->m_dialogSizer->Layout();
    m_dialog->m_buttonStartStop->SetLabel(wxT("Start"));
    if (toRest) {
        // The panel shows the rest picture whenever no transmission runs.
        // The worker, woken, draws it too, after a flip it may have had
        // under way.
        PanelToRest();
        m_dialog->m_screenAwake->Release();
    }
    // Otherwise the last bit is on the screen: its closing flip still comes
    // and the transmission ends as Done.
}

void ScreenProgrammerThread::WindowHidden()
{
    bool failed;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        failed = m_sequence.Fail(TransmissionSequence::Failure::Hidden);
        ++m_wakes;
    }
    m_wake.notify_all();
    if (failed) {
        ShowEnd(m_shownTransmission);
    }
}

void ScreenProgrammerThread::ShowSection(unsigned transmission, const Section& section)
{
    if (transmission != m_shownTransmission || !m_shownRunning) {
        return;  // stopped, ended or replaced: the gauge keeps its value
    }
    if (section.countdown > 0) {
        // The panel and the gauge are left alone.
        m_dialog->m_statusText->SetLabel(wxString::Format(wxT("Starting in...%d"), section.countdown));
        m_dialog->m_dialogSizer->Layout();
    }
    if (section.programming) {
        m_dialog->m_statusText->SetLabel(wxT("Programming..."));
        m_dialog->m_dialogSizer->Layout();
    }
    if (section.gauge >= 0) {
        m_dialog->m_gauge->SetValue(section.gauge);
    }
}

void ScreenProgrammerThread::ShowNote(unsigned transmission, const std::string& note)
{
    if (transmission != m_shownTransmission || m_endShown) {
        return;
    }
    m_note = note;
    m_dialog->ShowFailureReason(wxString::FromUTF8(note));
}

void ScreenProgrammerThread::ShowEnd(unsigned transmission)
{
    if (transmission != m_shownTransmission || m_endShown) {
        return;
    }
    TransmissionSequence::State state;
    std::string reason;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_sequence.Transmission() != transmission) {
            return;
        }
        state = m_sequence.GetState();
        reason = m_sequence.FailureText();
    }
    if (state != TransmissionSequence::State::Done && state != TransmissionSequence::State::Failed) {
        return;
    }
    m_endShown = true;
    m_shownRunning = false;
    m_dialog->m_buttonStartStop->SetLabel(wxT("Start"));
    if (state == TransmissionSequence::State::Failed) {
        m_dialog->m_statusText->SetLabel(wxT("Programming...Failed"));
        m_dialog->ShowFailureReason(wxString::FromUTF8(reason));
        // Whatever the failed flip left up, the panel rests; the next Start
        // sends again from the countdown.
        PanelToRest();
    } else {
        m_dialog->m_statusText->SetLabel(wxT("Programming...Done"));
        m_dialog->m_dialogSizer->Layout();
    }
    m_dialog->m_screenAwake->Release();
    Wake();
}

void ScreenProgrammerThread::PanelToRest()
{
    ScreenProgrammer* panel = m_dialog->m_screen;
    if (panel->m_inverted.exchange(false)) {
        panel->Refresh();
        panel->Update();
    }
}

wxThread::ExitCode ScreenProgrammerThread::Entry()
{
    Worker worker(*this);
    return worker.Run();
}

wxThread::ExitCode ScreenProgrammerThread::Worker::Run()
{
    while (true) {
        Pass pass;
        bool ending;
        {
            std::lock_guard<std::mutex> lock(m_thread.m_mutex);
            ending = m_thread.m_ending;
            pass = m_thread.m_sequence.NextPass();
        }
        if (ending) {
            // Delete comes right after: it must find the thread still
            // running, or it would not join it.
            while (!m_thread.TestDestroy()) {
                std::this_thread::sleep_for(milliseconds(1));
            }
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
        std::lock_guard<std::mutex> lock(m_thread.m_mutex);
        m_thread.m_sequence.PassEnded(pass);
    }
}

void ScreenProgrammerThread::Worker::RunPass(const Pass& pass)
{
    if (m_awaited) {
        LookForFlip();  // its segment has ended: now or never
    }
    const Clock::time_point began = Clock::now();
    Section section;
    {
        std::lock_guard<std::mutex> lock(m_thread.m_mutex);
        section = m_thread.m_sequence.BeginSection(pass);
    }
    if (!section.carryOut) {
        return;  // stopped, failed or replaced
    }
    // The dialog's texts and gauge follow on the GUI thread, a flip's once
    // it has reached the X server: the GUI thread's wake-up and the drawing
    // it asks of the server (and of a compositor) then fall in the flip's
    // sleep, not in the way of the flip.
    ScreenProgrammerThread* thread = &m_thread;
    const auto showSection = [&] {
        if (section.countdown > 0 || section.programming || section.gauge >= 0) {
            m_thread.m_dialog->CallAfter(
                [thread, transmission = pass.transmission, section] { thread->ShowSection(transmission, section); });
        }
    };
    if (!section.flip) {
        showSection();
    }
    if (pass.kind == Pass::Kind::Countdown) {
        if (pass.phase == -TransmissionSequence::kCountdownPasses) {
            Prepare();
        }
        Sleep(pass, began + milliseconds(pass.sleepMs));
        return;
    }
    if (section.done) {
        return;  // an empty image: nothing to flip
    }
    m_checkScreenDue = m_checkScreenDue || section.checkScreen;
    Clock::time_point sleepFrom = began;
    if (section.flip) {
        const bool flipped = Flip(pass, section, sleepFrom);
        // Also after a flip that failed the transmission: the gauge shows
        // how far it came.
        showSection();
        if (!flipped) {
            return;
        }
    }
    if (section.awaitShown) {
        // Done only once the last closing flip is on the screen.
        Sleep(pass, m_awaited ? m_awaited->deadline : sleepFrom, true);
        if (m_awaited) {
            LookForFlip();  // the last look, at its deadline
        }
        return;
    }
    // Plain fixed sleeps, nothing compensated: each begins when its flip
    // has reached the X server, where a compositor's steady delay cancels
    // out between two flips.
    Sleep(pass, sleepFrom + milliseconds(pass.sleepMs));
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
    if (!m_display || !m_display->Connected()) {
        m_display = std::make_unique<WorkerDisplay>(m_thread.m_displayName);
    }
    m_awaited.reset();
    m_readBack = ReadBack::Unknown;
    m_screenReadable = false;
    m_xwayland = m_display->IsXWayland();
    m_nextReadBackLook = Clock::now();
    const WorkerDisplay::Placement placement = m_display->Prepare(window, width, height);
    if (placement != WorkerDisplay::Placement::OnScreen) {
        Fail(placement == WorkerDisplay::Placement::OffScreen ? TransmissionSequence::Failure::OffScreen
                                                              : TransmissionSequence::Failure::NotDrawn);
        return;
    }
    // The rest picture, whatever a stopped transmission left up.
    m_thread.m_dialog->m_screen->m_inverted = false;
    if (!m_display->Draw(false, false).ok) {
        Fail(TransmissionSequence::Failure::NotDrawn);
        return;
    }
    m_drawnInverted = false;
    m_checkScreenDue = true;
}

bool ScreenProgrammerThread::Worker::Flip(const Pass& pass, const Section& section, Clock::time_point& sleepFrom)
{
    if (m_readBack == ReadBack::Unknown) {
        // The countdown never saw the rest picture in the read-back. Where
        // the root window does not show what the screen shows (a rootless
        // XWayland reads black; a server that refuses the read), the X
        // server's word it is. Anywhere else the panel is covered or the
        // screen blanked, and nothing sent now would be seen.
        if (!m_xwayland && m_screenReadable) {
            Fail(TransmissionSequence::Failure::Unseen);
            return false;
        }
        m_readBack = ReadBack::Unavailable;
        ScreenProgrammerThread* thread = &m_thread;
        m_thread.m_dialog->CallAfter(
            [thread, transmission = pass.transmission] { thread->ShowNote(transmission, kServerOnlyNote); });
    }
    const bool inverted = !m_drawnInverted;
    // What the panel paints from now on, should the toolkit ask it to.
    m_thread.m_dialog->m_screen->m_inverted = inverted;
    const bool screenChecked = m_readBack == ReadBack::Works;
    // Where the screen is read back, the first look rides on the drawing's
    // round trip: a plain server shows the flip already.
    WorkerDisplay::Look look;
    const WorkerDisplay::Drawn drawn = m_display->Draw(inverted, !screenChecked, screenChecked ? &look : nullptr);
    m_drawnInverted = inverted;
    if (!drawn.ok) {
        Fail(TransmissionSequence::Failure::NotDrawn);
        return false;
    }
    sleepFrom = drawn.reached;
    if (!screenChecked) {
        std::lock_guard<std::mutex> lock(m_thread.m_mutex);
        if (!drawn.viewable) {
            m_thread.m_sequence.Fail(TransmissionSequence::Failure::Hidden);
            return false;
        }
        m_thread.m_sequence.FlipShown(pass, {drawn.sent, drawn.reached});
        return m_thread.m_sequence.IsActiveFor(pass);
    }
    m_awaited = Awaited{pass, inverted, drawn.sent, drawn.reached + milliseconds(section.showWithinMs), drawn.sent};
    TakeLook(look);
    m_nextLook = Clock::now() + LookEvery();
    std::lock_guard<std::mutex> lock(m_thread.m_mutex);
    return m_thread.m_sequence.IsActiveFor(pass);
}

void ScreenProgrammerThread::Worker::Sleep(const Pass& pass, Clock::time_point until, bool untilShown)
{
    const bool told = m_display && m_display->WatchesChanges();
    while (true) {
        if (m_awaited && (Clock::now() >= m_nextLook || (told && m_display->ScreenChanged()))) {
            LookForFlip();
            m_nextLook = Clock::now() + LookEvery();
        } else if (!m_awaited && m_readBack == ReadBack::Unknown && m_display && pass.kind == Pass::Kind::Countdown &&
                   Clock::now() >= m_nextReadBackLook) {
            const WorkerDisplay::Look look = m_display->LookAtScreen();
            m_screenReadable = m_screenReadable || look.ok;
            if (look.ok && look.picture == PanelPicture::Rest) {
                m_readBack = ReadBack::Works;
            }
            m_nextReadBackLook = Clock::now() + kReadBackEvery;
        }
        if (m_checkScreenDue && !m_awaited && m_display) {
            m_checkScreenDue = false;
            if (!m_display->ScreenIsOn()) {
                Fail(TransmissionSequence::Failure::ScreenOff);
            }
        }
        const Clock::time_point now = Clock::now();
        if (!KeepsOn(pass) || (untilShown && !m_awaited) || now >= until) {
            return;
        }
        Clock::time_point wakeAt = until;
        if (m_awaited) {
            wakeAt = std::min(until, told ? std::min(m_nextLook, now + kToldEvery) : m_nextLook);
        } else if (m_readBack == ReadBack::Unknown && pass.kind == Pass::Kind::Countdown) {
            wakeAt = std::min(until, m_nextReadBackLook);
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

void ScreenProgrammerThread::Worker::LookForFlip()
{
    TakeLook(m_display->LookAtScreen());
}

void ScreenProgrammerThread::Worker::TakeLook(const WorkerDisplay::Look& look)
{
    if (!m_awaited) {
        return;
    }
    const PanelPicture wanted = m_awaited->inverted ? PanelPicture::Inverted : PanelPicture::Rest;
    std::lock_guard<std::mutex> lock(m_thread.m_mutex);
    if (look.ok && look.picture == wanted) {
        // The last look that did not see it bounds it from below.
        TransmissionSequence::Shown shown{std::max(m_awaited->sent, m_awaited->notBefore), look.after};
        if (look.changeTimed) {
            // The server timed the drawings at the panel's middle since
            // then: the flip came with one of them. However late the worker
            // got to look, that is when it showed.
            shown.earliest = std::max(shown.earliest, look.firstChange);
            shown.latest = std::min(shown.latest, look.lastChange);
        }
        m_thread.m_sequence.FlipShown(m_awaited->pass, shown);
        m_awaited.reset();
        return;
    }
    m_awaited->notBefore = look.before;
    if (look.after >= m_awaited->deadline) {
        // Covered, blanked, switched off, or a compositor that stalled.
        m_thread.m_sequence.FlipNotShown(m_awaited->pass);
        m_awaited.reset();
    }
}

void ScreenProgrammerThread::Worker::Rest()
{
    m_awaited.reset();
    if (m_drawnInverted && m_display) {
        m_thread.m_dialog->m_screen->m_inverted = false;
        m_display->Draw(false, false);
        m_drawnInverted = false;
    }
}

void ScreenProgrammerThread::Worker::Fail(TransmissionSequence::Failure failure)
{
    std::lock_guard<std::mutex> lock(m_thread.m_mutex);
    m_thread.m_sequence.Fail(failure);
}

void ScreenProgrammerThread::Worker::PostEndIfOver(const Pass& pass)
{
    {
        std::lock_guard<std::mutex> lock(m_thread.m_mutex);
        const TransmissionSequence& sequence = m_thread.m_sequence;
        const bool over = sequence.GetState() == TransmissionSequence::State::Done ||
                          sequence.GetState() == TransmissionSequence::State::Failed;
        if (!over || sequence.Transmission() != pass.transmission || m_endPosted == pass.transmission) {
            return;
        }
        m_endPosted = pass.transmission;
    }
    // A failed transfer leaves the panel at rest at once.
    Rest();
    ScreenProgrammerThread* thread = &m_thread;
    m_thread.m_dialog->CallAfter([thread, transmission = pass.transmission] { thread->ShowEnd(transmission); });
}
