#pragma once
// The transmitter: a worker that counts down and times every flip of the
// panel, reporting status and progress in the screen programmer dialog.
//
// GTK wants every GUI call on the GUI thread, so the worker does no GUI work
// itself: it hands each GUI section (a label, a gauge value, a flip) to the
// GUI thread and waits until it has been carried out and flushed to the
// screen; only then does it sleep the phase's length. Every decision (what
// comes next, what a section shows, how a transmission ends) is the
// TransmissionSequence's; both threads reach it under one mutex.

#include <mutex>

#include <wx/thread.h>

#include "programmer/transmission_sequence.h"

class ScreenProgrammerDialog;

class ScreenProgrammerThread : public wxThread {
public:
    // Joinable and idle; the dialog calls Create and Run, and ends it with Delete.
    explicit ScreenProgrammerThread(ScreenProgrammerDialog* dialog);

    // GUI thread: a new transmission of the whole image, from the countdown
    // and byte 0 with the gauge at 0, also right after a Stop.
    void StartTransmission();
    // GUI thread: ends the transmission; the panel goes back to rest at once
    // unless the last bit is already on the screen (it then ends as Done).
    void StopTransmission();
    // GUI thread: the dialog's window was hidden. A transmission under way
    // fails at once: nothing more is flipped into a window nobody sees.
    void WindowHidden();
    // A transmission is under way (what the Start/Stop button does next).
    bool IsRunning() const;

protected:
    ExitCode Entry() override;

private:
    using Pass = TransmissionSequence::Pass;
    // Shared by the worker and one queued section; see HandToGuiThread.
    struct HandOver;

    // Worker: queues the pass's section for the GUI thread and waits until
    // it has been carried out. Gives up (false) only when asked to end meanwhile.
    bool HandToGuiThread(const Pass& pass);
    // GUI thread: the section's work, unless its transmission has ended or
    // been replaced in the meantime.
    void CarryOut(const Pass& pass);
    // GUI thread: flips the panel, draws it and reports when it was shown.
    void Flip(const Pass& pass);
    // GUI thread: shows how the transmission ended (Done or Failed).
    void ShowEnd(TransmissionSequence::State state);
    void PanelToRest();

    ScreenProgrammerDialog* const m_dialog;

    // Guards the sequence, which both threads read and write.
    mutable std::mutex m_mutex;
    TransmissionSequence m_sequence;
};
