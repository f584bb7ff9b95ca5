#pragma once
// The screen programmer run as the user runs it: the Program command opens
// the real dialog and its ShowModal runs its own modal loop, the one that
// serves the transmitter's hand-overs. A script of steps runs inside that
// loop from a timer, as the user's clicks would arrive: it waits for what
// the dialog and the screen show, presses Start, Stop and Exit, hides the
// window from another client, and sends the image to halvet-rx, which
// watches the screen from a process of its own.
//
// The session is a modal dialog hook: while it lives, the next screen
// programmer dialog shown modally runs the script. Write the script first,
// then press Program; the press returns once the dialog has closed.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <wx/modalhook.h>
#include <wx/timer.h>

#include "driver/child_process.h"

class ScreenProgrammerDialog;

namespace desktop {

// The dialog's status texts at the end of a transfer.
inline const char kDone[] = "Programming...Done";
inline const char kFailed[] = "Programming...Failed";
inline const char kStopped[] = "Programming...Stopped";

// One Start, from the click to the end of the transfer.
struct Attempt {
    std::string end;                    // the status it ended with; empty when it did not end
    std::string reason;                 // the line under a failure
    std::vector<std::string> statuses;  // every status shown from the Start on, in order
    bool saverCameOn = false;           // the X server's saver covered the screen meanwhile
    bool blanked = false;               // xscreensaver blanked the screen meanwhile
    // For a failure on a flip: the byte and phase of the segment it ended,
    // and for a timing failure how far off the dialog found it, at least
    // and at most.
    int failedByte = -1;
    int failedPhase = -1;
    double failedLowMs = 0;
    double failedHighMs = 0;
    // The nominal length of that segment as sent: 50 or 100 ms.
    double failedNominalMs = 0;
    // The period of the screen's frames the dialog placed its flips by; 0
    // where it found none (the nominal timeline).
    double framePeriodMs = 0;
    std::optional<int> receiver;  // halvet-rx's exit status, when it watched and ended
    std::string receiverOutput;
    // Every segment halvet-rx saw: "byte phase error uncertainty judgement
    // length", the error against the bit the length reads as.
    std::string receiverSegments;

    // halvet-rx verified it: exactly the bytes sent, framed, every segment
    // judged within the margin, nothing after the last byte (exit 0).
    bool Verified() const { return receiver == 0; }
    // The dialog's failure on the timing of a flip ("A flash came ...").
    bool FailedOnTiming() const;
    // What halvet-rx made of the segment the dialog failed on, in a few words.
    std::string ReceiverOnFailedSegment() const;
    // halvet-rx saw that segment outside the margin or could not judge it,
    // or read it as another bit than was sent (a 100 ms segment shown for
    // 67 ms reads as a 0 bit 17 ms long, "within" for the receiver); or
    // what it measured agrees with the span the dialog found, which reached
    // beyond the margin (the dialog's looks, held up, could not tell it
    // within).
    bool ReceiverConfirmsFailure() const;
};

class ProgrammerSession : public wxModalDialogHook {
public:
    using Check = std::function<bool(ScreenProgrammerDialog*)>;
    using Action = std::function<void(ScreenProgrammerDialog*)>;

    // `receiverTool`: the path of halvet-rx; `workDir`: an existing folder
    // for its output.
    ProgrammerSession(std::string receiverTool, std::string workDir);
    ~ProgrammerSession() override;

    // The script's steps, in order.
    // Waits until check() holds.
    void WaitUntil(const std::string& what, Check check, int timeoutMs = 10000);
    void Do(const std::string& what, Action action);
    // The panel's rest picture on the screen.
    void WaitForRestPicture();
    // Start, as the user's click: the saver's idle time starts again as
    // with any input. Begins an attempt.
    void PressStart();
    // Start, and wait until check() holds. A transfer that ends first on
    // the timing of a flip (the machine is shared) is started again, up to
    // `attempts` times in all, each retry logged.
    void PressStartUntil(const std::string& what, Check check, int attempts);
    void PressStop();
    // Ends the dialog, as the Exit button does; the script's last step.
    void PressExit();
    // Waits until the transfer has ended (Done, Failed or Stopped, the button
    // "Start" again) and closes the attempt.
    void WaitForEnd(int timeoutMs);
    // The dialog's window unmapped by another X client, then mapped again.
    void HideFor(int ms);
    // Another client's window over the panel, then gone again.
    void CoverPanelFor(int ms);
    // On a nested Wayland desktop (WAYLAND_DISPLAY): a native Wayland
    // window, fullscreen over everything (weston-simple-egl -f), for `ms`
    // from when it started, then gone again.
    void CoverWithWaylandWindowFor(int ms);
    // Sends the image with halvet-rx watching the screen until the receiver
    // verifies it. On a shared machine a transfer may fail for its timing (a
    // flash late on the screen, which the receiver must have seen too), or
    // the receiver may not be able to judge it; such a transfer is sent
    // again, up to `attempts` times in all, each retry logged with its
    // reason. Done for bytes the receiver saw wrong, a timing failure the
    // receiver contradicts, or a silent receiver fail the session at once.
    void SendWhole(const std::vector<std::uint8_t>& image, int attempts);
    // As SendWhole, but once, whatever comes: for a transfer the test
    // covers or interrupts itself.
    void SendOnce(const std::vector<std::uint8_t>& image);

    // A step that did not come about in time, or the dialog closing before
    // the script's end; the dialog is then closed.
    bool Failed() const { return !m_failure.empty(); }
    const std::string& Failure() const { return m_failure; }
    const std::vector<Attempt>& Attempts() const { return m_attempts; }
    // Every status the dialog showed, in order, from the first look on.
    const std::vector<std::string>& Statuses() const { return m_statuses; }
    // The script ran to its end.
    bool Finished() const { return m_steps.empty() && !Failed(); }

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog* dialog) override;

private:
    using Clock = std::chrono::steady_clock;
    struct Step {
        std::string what;
        std::function<bool()> tick;  // true: done
        int timeoutMs;
    };
    class SendWholeStep;

    void Add(std::string what, std::function<bool()> tick, int timeoutMs);
    void OnTick(wxTimerEvent& event);
    // Notes the status shown now, in the session and the open attempt.
    void Look();
    void AddSendStep(const std::vector<std::uint8_t>& image, int attempts, bool retry);
    void Fail(const std::string& what);
    void Log(const std::string& text) const;
    std::string Status() const;
    // Clicks Start and opens an attempt.
    void PressStartNow(ScreenProgrammerDialog* dialog);
    // Notes how the open attempt ended.
    void CloseAttempt(ScreenProgrammerDialog* dialog);

    std::string m_receiverTool;
    std::string m_workDir;
    std::vector<Step> m_steps;  // the ones left, the current first
    Clock::time_point m_stepBegan;
    Clock::time_point m_began;
    ScreenProgrammerDialog* m_dialog = nullptr;
    wxTimer m_timer;
    bool m_ticking = false;
    std::string m_failure;
    std::vector<Attempt> m_attempts;
    bool m_attemptOpen = false;
    std::vector<std::string> m_statuses;
};

}  // namespace desktop
