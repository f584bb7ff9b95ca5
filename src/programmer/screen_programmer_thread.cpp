#include "programmer/screen_programmer_thread.h"

#include <chrono>
#include <condition_variable>

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "programmer/line_code.h"
#include "programmer/screen_programmer.h"
#include "programmer/screen_programmer_dialog.h"

namespace {

constexpr unsigned long kIdlePollMs = 25;
constexpr unsigned long kCountdownPassMs = 1000;
constexpr int kCountdownPasses = 3;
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
    : wxThread(wxTHREAD_JOINABLE),
      m_dialog(dialog),
      m_running(false),
      m_phase(0),
      m_index(0),
      m_progress(0),
      m_transmission(0)
{
}

bool ScreenProgrammerThread::IsRunning() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running;
}

void ScreenProgrammerThread::StartTransmission()
{
    m_dialog->m_gauge->SetValue(0);
    m_dialog->m_buttonStartStop->SetLabel(wxT("Stop"));
    // The counters and the running flag change together: a worker still in a
    // pass of the stopped transmission sees a new transmission number and
    // leaves them alone, so this one begins at the countdown and byte 0.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_progress = 0;
    m_phase = -kCountdownPasses;
    m_index = 0;
    ++m_transmission;
    m_running = true;
}

void ScreenProgrammerThread::StopTransmission()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running = false;
    }
    m_dialog->m_statusText->SetLabel(wxT("Programming...Stopped"));
    m_dialog->m_dialogSizer->Layout();
    m_dialog->m_buttonStartStop->SetLabel(wxT("Start"));
    // Back to rest on the screen at once: the panel shows the rest picture
    // whenever no transmission runs, and the next one's first flip must
    // change what is shown.
    m_dialog->m_screen->m_inverted = false;
    m_dialog->m_screen->Redraw();
    FlushDisplay();
}

wxThread::ExitCode ScreenProgrammerThread::Entry()
{
    const std::vector<std::uint8_t>& image = m_dialog->m_image;
    while (true) {
        bool running;
        unsigned transmission;
        int phase;
        int index;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            running = m_running;
            transmission = m_transmission;
            phase = m_phase;
            index = m_index;
        }
        if (!running) {
            if (TestDestroy()) {
                return 0;
            }
            Sleep(kIdlePollMs);
            continue;
        }
        if (TestDestroy()) {
            return 0;
        }

        if (phase >= 0 && std::size_t(index) >= image.size()) {
            // Only an empty image gets here: there is nothing to send.
            if (!HandToGuiThread({SectionKind::Done, transmission, phase, index})) {
                return 0;
            }
            continue;
        }

        unsigned long sleepMs = kCountdownPassMs;
        if (phase >= 0) {
            sleepMs = PhaseLengthsMs(image[std::size_t(index)])[std::size_t(phase)];
        }
        const SectionKind kind = phase < 0 ? SectionKind::Countdown : SectionKind::Phase;
        if (!HandToGuiThread({kind, transmission, phase, index})) {
            return 0;
        }
        // Plain fixed sleeps, nothing compensated: the controller expects
        // the lengths of the line code as the screen shows them.
        Sleep(sleepMs);

        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_transmission != transmission) {
                continue;  // a new Start reset the counters during this pass
            }
            if (++m_phase != kPhasesPerByte) {
                continue;
            }
        }
        // The byte's closing flip puts the panel back to rest; no wait after it.
        if (!HandToGuiThread({SectionKind::ClosingFlip, transmission, phase, index})) {
            return 0;
        }
        bool imageSent = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_transmission != transmission) {
                continue;
            }
            ++m_index;
            m_phase = 0;
            imageSent = std::size_t(m_index) >= image.size();
        }
        if (imageSent && !HandToGuiThread({SectionKind::Done, transmission, phase, index})) {
            return 0;
        }
    }
}

bool ScreenProgrammerThread::HandToGuiThread(const Section& section)
{
    auto handOver = std::make_shared<HandOver>();
    m_dialog->CallAfter([this, handOver, section] {
        std::lock_guard<std::mutex> lock(handOver->mutex);
        if (handOver->abandoned) {
            return;
        }
        CarryOut(section);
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

void ScreenProgrammerThread::CarryOut(const Section& section)
{
    int progress = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (section.transmission != m_transmission) {
            return;  // a Start since: this belongs to a transmission that is over
        }
        if (section.kind == SectionKind::Done) {
            // Also after a Stop during the last bit: the image went out whole.
            m_running = false;
        } else if (!m_running) {
            return;  // stopped: the panel is at rest and the gauge keeps its value
        } else if (section.kind == SectionKind::Phase) {
            progress = ++m_progress;
        }
    }

    switch (section.kind) {
        case SectionKind::Countdown:
            m_dialog->m_statusText->SetLabel(wxString::Format(wxT("Starting in...%d"), -section.phase));
            m_dialog->m_dialogSizer->Layout();
            return;  // the panel and the gauge are left alone
        case SectionKind::Phase:
            if (section.phase == 0 && section.index == 0) {
                m_dialog->m_statusText->SetLabel(wxT("Programming..."));
                m_dialog->m_dialogSizer->Layout();
            }
            m_dialog->m_gauge->SetValue(progress);
            if (section.phase > 0) {
                Flip();
            }
            return;
        case SectionKind::ClosingFlip:
            Flip();
            return;
        case SectionKind::Done:
            m_dialog->m_statusText->SetLabel(wxT("Programming...Done"));
            m_dialog->m_dialogSizer->Layout();
            m_dialog->m_buttonStartStop->SetLabel(wxT("Start"));
            // The closing flip (or a Stop) has already put the rest picture up.
            m_dialog->m_screen->m_inverted = false;
            return;
    }
}

void ScreenProgrammerThread::Flip()
{
    ScreenProgrammer* screen = m_dialog->m_screen;
    screen->m_inverted = !screen->m_inverted;
    screen->Redraw();
    FlushDisplay();
}
