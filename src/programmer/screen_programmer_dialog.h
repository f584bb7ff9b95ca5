#pragma once
// The modal dialog that runs a transfer: status, progress, the flashing
// panel, Start/Stop and Exit. It presents what its transmitter reports (the
// texts, the gauge, why a transfer failed or how it is checked), keeps the
// screen awake while a transfer runs, and owns the transmitter thread,
// which it ends before its windows go.

#include <cstdint>
#include <memory>
#include <vector>

#include <wx/dialog.h>

#include "programmer/transmitter_view.h"

class wxBoxSizer;
class wxButton;
class wxGauge;
class wxStaticText;
class WindowWatch;
class ScreenAwake;
class ScreenProgrammer;
class ScreenProgrammerThread;

class ScreenProgrammerDialog : public wxDialog, private TransmitterView {
public:
    explicit ScreenProgrammerDialog(wxWindow* parent);
    ~ScreenProgrammerDialog() override;

    // Copies the image to send; the gauge counts its phases, ten per byte.
    // Once, before the dialog is shown.
    void SetProgramImage(const std::vector<std::uint8_t>& image);
    // The transmitter thread runs. When the system refused to start it,
    // the dialog has nothing to send with and is not shown.
    bool TransmitterRuns() const { return m_threadRuns; }

protected:
    virtual void OnStartStop(wxCommandEvent& event);

    // The second line under the status: why the last transfer failed, or
    // how the one under way is checked; empty otherwise. Long ones take a
    // second line.
    void ShowFailureReason(const wxString& reason);

    // The children belong to the dialog's window tree; the sizer to the dialog.
    wxBoxSizer* m_dialogSizer;
    wxStaticText* m_statusText;
    wxStaticText* m_reasonText;
    wxGauge* m_gauge;
    ScreenProgrammer* m_screen;
    wxButton* m_buttonStartStop;
    std::unique_ptr<ScreenProgrammerThread> m_thread;
    // Copied by each Start; not changed while the dialog is shown.
    std::vector<std::uint8_t> m_image;
    // Held from Start until the transfer ends, released at the latest with the dialog.
    std::unique_ptr<ScreenAwake> m_screenAwake;
    // Tells the transmitter when the window is shown, hidden or loses the focus.
    std::unique_ptr<WindowWatch> m_windowWatch;

private:
    // What the transmitter sees of the dialog.
    const std::vector<std::uint8_t>& ProgramImage() const override { return m_image; }
    ScreenProgrammer* Panel() const override { return m_screen; }
    void SetStatus(const std::string& status) override;
    void SetGauge(int value) override;
    void SetButtonLabel(const std::string& label) override;
    void ShowSection(unsigned transmission, const TransmissionSequence::Section& section) override;
    void ShowEnd(unsigned transmission, const TransferEnd& end) override;
    void ShowScreenAccess(TransmissionSequence::ScreenAccess access) override;
    void PaintRest() override;
    void KeepScreenCastToken(const std::string& token) override;
    void Post(std::function<void(TransmitterView&)> report) override;

    void StartSending();
    void StopSending();
    void OnWindowHidden();
    void OnFocusLost();

    bool m_threadRuns = false;
    // What the dialog shows: the transmission it started last, whether its
    // button says "Stop", and whether that transmission's end is shown.
    unsigned m_shownTransmission = 0;
    bool m_sending = false;
    bool m_endShown = false;
    bool m_serverOnly = false;  // nothing shows the screen: flips are checked at the server

    wxDECLARE_EVENT_TABLE();
};
