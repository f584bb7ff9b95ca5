#include "programmer/screen_programmer_thread.h"

#include <chrono>
#include <condition_variable>
#include <memory>

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "programmer/screen_awake.h"
#include "programmer/screen_programmer.h"
#include "programmer/screen_programmer_dialog.h"
#include "programmer/screen_programmer_x11.h"

namespace {

// How long the worker waits for a hand-over before it looks whether it has
// been asked to end. While the dialog's destructor waits for the worker, the
// GUI thread serves no hand-overs: an untimed wait would never return.
constexpr auto kHandOverPoll = std::chrono::milliseconds(20);

}  // namespace

// One GUI section between the worker and the GUI thread. The queued call
// holds it too, so it outlives whichever of the two lets go last.
struct ScreenProgrammerThread::HandOver {
    std::mutex mutex;
    std::condition_variable carriedOut;
    bool done = false;
    // The worker has stopped waiting and may be gone: the queued call must
    // touch nothing of it.
    bool abandoned = false;
};

ScreenProgrammerThread::ScreenProgrammerThread(ScreenProgrammerDialog* dialog)
    : wxThread(wxTHREAD_JOINABLE), m_dialog(dialog)
{
}

bool ScreenProgrammerThread::IsRunning() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sequence.IsRunning();
}

void ScreenProgrammerThread::StartTransmission()
{
    m_dialog->m_gauge->SetValue(0);
    m_dialog->m_buttonStartStop->SetLabel(wxT("Stop"));
    m_dialog->ShowFailureReason(wxString());
    // Every byte begins at the rest picture; a Stop during the last bit
    // may have left the inverted one up.
    if (m_dialog->m_screen->m_inverted) {
        PanelToRest();
    }
    m_dialog->m_screenAwake->Hold();
    // Last, after the GUI work: a worker still in a pass of the stopped
    // transmission finds a new transmission number and leaves the counters
    // alone, so this one begins at the countdown and byte 0.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sequence.Start(m_dialog->m_image);
}

void ScreenProgrammerThread::StopTransmission()
{
    bool toRest;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        toRest = m_sequence.Stop();
    }
    m_dialog->m_statusText->SetLabel(wxT("Programming...Stopped"));
    m_dialog->m_dialogSizer->Layout();
    m_dialog->m_buttonStartStop->SetLabel(wxT("Start"));
    if (toRest) {
        // Back to rest on the screen at once: the panel shows the rest
        // picture whenever no transmission runs, and the next one's first
        // flip must change what is shown.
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
    }
    if (failed) {
        ShowEnd(TransmissionSequence::State::Failed);
    }
}

wxThread::ExitCode ScreenProgrammerThread::Entry()
{
    while (true) {
        Pass pass;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            pass = m_sequence.NextPass();
        }
        if (pass.kind == Pass::Kind::Idle) {
            if (TestDestroy()) {
                return 0;
            }
            Sleep(pass.sleepMs);
            continue;
        }
        if (TestDestroy()) {
            return 0;
        }
        if (!HandToGuiThread(pass)) {
            return 0;
        }
        // Plain fixed sleeps, nothing compensated: the controller expects
        // the lengths of the line code as the screen shows them.
        if (pass.sleepMs > 0) {
            Sleep(pass.sleepMs);
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sequence.PassEnded(pass);
    }
}

bool ScreenProgrammerThread::HandToGuiThread(const Pass& pass)
{
    auto handOver = std::make_shared<HandOver>();
    m_dialog->CallAfter([this, handOver, pass] {
        std::lock_guard<std::mutex> lock(handOver->mutex);
        if (handOver->abandoned) {
            return;
        }
        CarryOut(pass);
        handOver->done = true;
        handOver->carriedOut.notify_one();
    });

    std::unique_lock<std::mutex> lock(handOver->mutex);
    while (!handOver->done) {
        if (handOver->carriedOut.wait_for(lock, kHandOverPoll) == std::cv_status::no_timeout) {
            continue;
        }
        lock.unlock();
        const bool askedToEnd = TestDestroy();
        lock.lock();
        if (askedToEnd && !handOver->done) {
            handOver->abandoned = true;
            return false;
        }
    }
    return true;
}

void ScreenProgrammerThread::CarryOut(const Pass& pass)
{
    TransmissionSequence::Section section;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        section = m_sequence.BeginSection(pass);
    }
    if (!section.carryOut) {
        return;  // stopped, failed or replaced: the panel is at rest, the gauge keeps its value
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
    if (section.flip) {
        Flip(pass);
    }
    if (section.done) {
        ShowEnd(TransmissionSequence::State::Done);
    }
}

void ScreenProgrammerThread::Flip(const Pass& pass)
{
    ScreenProgrammer* screen = m_dialog->m_screen;
    screen->m_inverted = !screen->m_inverted;
    std::chrono::steady_clock::time_point shownAt;
    const FlipOnScreen shown = DrawFlip(*screen, shownAt);
    TransmissionSequence::State state;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (shown == FlipOnScreen::Shown) {
            state = m_sequence.FlipShown(pass, shownAt);
        } else {
            m_sequence.Fail(shown == FlipOnScreen::Hidden ? TransmissionSequence::Failure::Hidden
                                                          : TransmissionSequence::Failure::NotDrawn);
            state = m_sequence.GetState();
        }
    }
    if (state == TransmissionSequence::State::Done || state == TransmissionSequence::State::Failed) {
        ShowEnd(state);
    }
}

void ScreenProgrammerThread::ShowEnd(TransmissionSequence::State state)
{
    m_dialog->m_buttonStartStop->SetLabel(wxT("Start"));
    if (state == TransmissionSequence::State::Failed) {
        wxString reason;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            reason = wxString::FromUTF8(m_sequence.FailureText());
        }
        m_dialog->m_statusText->SetLabel(wxT("Programming...Failed"));
        m_dialog->ShowFailureReason(reason);
        // Whatever the failed flip left up, the panel rests; the next Start
        // sends again from the countdown.
        PanelToRest();
    } else {
        m_dialog->m_statusText->SetLabel(wxT("Programming...Done"));
        m_dialog->m_dialogSizer->Layout();
        // The closing flip has already put the rest picture up.
        m_dialog->m_screen->m_inverted = false;
    }
    m_dialog->m_screenAwake->Release();
}

void ScreenProgrammerThread::PanelToRest()
{
    m_dialog->m_screen->m_inverted = false;
    m_dialog->m_screen->Redraw();
    FlushDisplay();
}
