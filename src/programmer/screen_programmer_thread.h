#pragma once
// The transmitter: a worker that counts down and sends the image as timed
// flips of the panel, reporting the countdown, status and progress to the
// screen programmer dialog.
//
// The worker draws each flip itself, on an X connection of its own, into
// the panel's native window: no GTK runs on it, and no flip waits for the
// GUI thread. It waits until each flip is due on the transmission's
// timeline, draws it, reads the screen back until the new picture shows
// there, and reports the drawing and the looks to the
// TransmissionSequence, which decides everything: when a flip is due,
// whether it showed in time, whether the screen can be read at all, and
// how the transmission ends. Both threads reach the sequence under one
// mutex. The dialog's texts and gauge follow on the GUI thread through the
// dialog's own event queue, off the timing path.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <wx/thread.h>

#include "programmer/transmission_sequence.h"
#include "programmer/transmitter_view.h"

class ScreenProgrammerThread : public wxThread {
public:
    // Joinable and idle; the dialog calls Create and Run, and ends it with
    // AskToEnd and Delete. GUI thread.
    explicit ScreenProgrammerThread(TransmitterView* dialog);

    // GUI thread: a new transmission of the whole image, from the countdown
    // and byte 0 with the gauge at 0, also right after a Stop.
    void StartTransmission();
    // GUI thread: ends the transmission; the panel goes back to rest at once
    // unless the last bit is already on the screen (it then ends as Done).
    // Returns whether the panel went back to rest.
    bool StopTransmission();
    // GUI thread: the dialog's window was hidden. A transmission under way
    // fails at once: nothing more is flipped into a window nobody sees.
    // Returns whether that ended it.
    bool WindowHidden();
    // GUI thread, right before Delete: the worker leaves any wait at once
    // and ends as soon as Delete asks.
    void AskToEnd();
    // GUI thread: the dialog is on the screen. Where the screen is read
    // through the desktop's screen cast, the worker sets it up now, so the
    // dialog can say before Start whether it can be had.
    void PanelShown();
    // GUI thread: another window took the input focus from the dialog.
    // Returns whether that ended the transmission under way (where the
    // flips are checked at the display server only).
    bool FocusLost();
    // GUI thread, before the thread runs: the token of the user's earlier
    // choice of monitor for the desktop portal's screen cast.
    void SetScreenCastToken(const std::string& token);
    // The period of the screen's frames the latest transmission placed its
    // flips by; 0 where it found none (the nominal timeline).
    double FramePeriodMs() const;

    // A transmission is under way (from Start until Done, Stopped or
    // Failed), as the worker goes on with it.
    bool IsRunning() const;
    // The latest transmission: counted by the Starts.
    unsigned Transmission() const;
    // How the flips of the latest transmission are checked.
    TransmissionSequence::Check GetCheck() const;
    // How the latest transmission ended; Ready while none has.
    TransferEnd End() const;
    // Where the latest transfer failed on its timing or on a flip that did
    // not show: the byte and phase of the segment that flip ended.
    TransmissionSequence::SegmentRef FailedSegment() const;
    // The worker's record of the latest transmission, flip by flip: what
    // it drew and when the screen showed it.
    std::vector<TransmissionSequence::FlipRecord> Flips() const;

protected:
    ExitCode Entry() override;
    // Delete has asked the thread to end: wakes the worker waiting for it.
    void OnDelete() override;

private:
    // The worker's side: its X connection and what it last drew.
    class Worker;

    TransmitterView* const m_dialog;
    // The toolkit's X display, for the worker's own connection to it.
    const std::string m_displayName;

    // Guards everything below.
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    unsigned m_wakes = 0;  // counts the wake-ups asked for
    bool m_ending = false;
    bool m_deleting = false;
    TransmissionSequence m_sequence;
    std::string m_castToken;
    unsigned m_panelShown = 0;  // counts the dialog's mappings
    // The panel's window and size, as the last Start (or mapping) found them.
    std::uint32_t m_panelWindow = 0;
    int m_panelWidth = 0;
    int m_panelHeight = 0;
};
