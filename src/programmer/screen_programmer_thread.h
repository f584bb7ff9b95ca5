#pragma once
// The transmitter: a worker that counts down and sends the image as timed
// flips of the panel, reporting status and progress in the screen
// programmer dialog.
//
// The worker draws each flip itself, on an X connection of its own, into
// the panel's native window: no GTK runs on it, and no flip waits for the
// GUI thread. After each flip has reached the X server its fixed sleep
// begins; the worker spends the first part of it reading the screen back
// until the new picture shows there, and ends the transfer in the failed
// state when it does not show in time or a segment on the screen is more
// than 20 ms off. The dialog's texts and gauge follow on the GUI thread,
// asynchronously, off the timing path. Every decision is the
// TransmissionSequence's; both threads reach it under one mutex.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include <wx/thread.h>

#include "programmer/transmission_sequence.h"

class ScreenProgrammerDialog;

class ScreenProgrammerThread : public wxThread {
public:
    // Joinable and idle; the dialog calls Create and Run, and ends it with
    // AskToEnd and Delete. GUI thread.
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
    // GUI thread: a transmission is under way as the dialog shows it (the
    // button says "Stop"): what the Start/Stop button does next.
    bool IsRunning() const { return m_shownRunning; }
    // GUI thread, right before Delete: the worker leaves any sleep at once
    // and waits for the Delete.
    void AskToEnd();
    // Where the latest transfer failed on its timing or on a flip that did
    // not show: the byte and phase of the segment that flip ended.
    TransmissionSequence::SegmentRef FailedSegment() const;

protected:
    ExitCode Entry() override;

private:
    using Pass = TransmissionSequence::Pass;
    using Section = TransmissionSequence::Section;
    // The worker's side: its X connection and the flip awaited on the screen.
    class Worker;

    // Wakes the worker from its sleep to look at the sequence again.
    void Wake();

    // GUI thread: what a pass of transmission `transmission` shows, unless
    // the dialog has since shown its end or a newer Start.
    void ShowSection(unsigned transmission, const Section& section);
    // GUI thread: the line under the status, for a transmission under way.
    void ShowNote(unsigned transmission, const std::string& note);
    // GUI thread: how the transmission ended (Done or Failed), once.
    void ShowEnd(unsigned transmission);
    // GUI thread: paints the rest picture now, unless it is up.
    void PanelToRest();

    ScreenProgrammerDialog* const m_dialog;
    // The toolkit's X display, for the worker's own connection to it.
    const std::string m_displayName;

    // Guards everything below up to the GUI thread's own state.
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    unsigned m_wakes = 0;  // counts the wake-ups asked for
    bool m_ending = false;
    TransmissionSequence m_sequence;
    // The panel's window and size, as the last Start found them.
    std::uint32_t m_panelWindow = 0;
    int m_panelWidth = 0;
    int m_panelHeight = 0;

    // GUI thread only: what the dialog shows.
    unsigned m_shownTransmission = 0;
    bool m_shownRunning = false;
    bool m_endShown = false;
    std::string m_note;  // the current transmission's note, kept under Done
};
