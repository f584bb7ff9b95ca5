#pragma once
// The screen programmer dialog as its transmitter sees it: the image to
// send, the panel, the few controls that Start and Stop set, and where the
// worker's reports go. ScreenProgrammerDialog implements it; the
// transmitter knows nothing else of the dialog.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "programmer/transmission_sequence.h"

class ScreenProgrammer;

// How a transmission ended, as the worker found it.
struct TransferEnd {
    TransmissionSequence::State state = TransmissionSequence::State::Ready;
    std::string reason;  // why it failed; empty otherwise
    int progress = 0;    // the phases begun: what the gauge shows at the end
};

class TransmitterView {
public:
    virtual ~TransmitterView() = default;

    // GUI thread: what a transmission sends and where it flips.
    virtual const std::vector<std::uint8_t>& ProgramImage() const = 0;
    virtual ScreenProgrammer* Panel() const = 0;

    // GUI thread: the status line (laid out anew), the gauge and the
    // Start/Stop button's label, as Start and Stop set them.
    virtual void SetStatus(const std::string& status) = 0;
    virtual void SetGauge(int value) = 0;
    virtual void SetButtonLabel(const std::string& label) = 0;

    // GUI thread: the worker's reports on transmission `transmission`.
    // Each is shown only while that transmission is the latest one the
    // dialog started and has not shown its end.
    virtual void ShowSection(unsigned transmission, const TransmissionSequence::Section& section) = 0;
    virtual void ShowEnd(unsigned transmission, const TransferEnd& end) = 0;
    // GUI thread: what the worker found it can read of the screen, before
    // any transmission; shown as a note where it cannot read it at all.
    virtual void ShowScreenAccess(TransmissionSequence::ScreenAccess access) = 0;
    // GUI thread: the worker could not draw the rest picture itself; the
    // panel paints it through the toolkit.
    virtual void PaintRest() = 0;
    // GUI thread: the desktop's screen cast gave a token that restores the
    // user's choice of monitor without asking next time; kept beside the
    // window geometry.
    virtual void KeepScreenCastToken(const std::string& token) = 0;

    // Any thread: runs `report` on the GUI thread through the view's own
    // event queue. A report still queued when the view goes is dropped
    // with it and never runs.
    virtual void Post(std::function<void(TransmitterView&)> report) = 0;
};
