#pragma once
// The transmitter: a worker that counts down and times every flip of the
// panel, reporting status and progress in the screen programmer dialog.
//
// GTK wants every GUI call on the GUI thread, so the worker does no GUI work
// itself: it hands each GUI section (a label, a gauge value, a flip) to the
// GUI thread and waits until it has been carried out and flushed to the
// screen; only then does it sleep the phase's length.

#include <memory>
#include <mutex>

#include <wx/thread.h>

class ScreenProgrammerDialog;

class ScreenProgrammerThread : public wxThread {
public:
    // Joinable and idle; the dialog calls Create and Run, and ends it with Delete.
    explicit ScreenProgrammerThread(ScreenProgrammerDialog* dialog);

    // GUI thread: a new transmission of the whole image, from the countdown
    // and byte 0 with the gauge at 0, also right after a Stop.
    void StartTransmission();
    // GUI thread: ends the transmission; the panel goes back to rest at once.
    void StopTransmission();
    // A transmission is under way (what the Start/Stop button does next).
    bool IsRunning() const;

protected:
    ExitCode Entry() override;

private:
    // What one GUI section does; it carries the transmission it belongs to.
    enum class SectionKind { Countdown, Phase, ClosingFlip, Done };
    struct Section {
        SectionKind kind;
        unsigned transmission;
        int phase;
        int index;
    };
    // Shared by the worker and one queued section; see HandToGuiThread.
    struct HandOver;

    // Worker: queues the section for the GUI thread and waits until it has
    // been carried out. Gives up (false) only when asked to end meanwhile.
    bool HandToGuiThread(const Section& section);
    // GUI thread: the section's work, unless its transmission was stopped or
    // replaced in the meantime.
    void CarryOut(const Section& section);
    void Flip();

    ScreenProgrammerDialog* const m_dialog;

    // Guards the values below, which both threads read and write.
    mutable std::mutex m_mutex;
    bool m_running;
    int m_phase;
    int m_index;
    int m_progress;
    // Counts the Starts. A pass of an earlier transmission that ends after a
    // Start leaves the new transmission's counters alone.
    unsigned m_transmission;
};
