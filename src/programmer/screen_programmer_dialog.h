#pragma once
// The modal dialog that runs a transfer: status, progress, the flashing
// panel, Start/Stop and Exit. It owns the transmitter thread and ends it
// before its windows go, and keeps the screen awake while a transfer runs.

#include <cstdint>
#include <memory>
#include <vector>

#include <wx/dialog.h>

class wxBoxSizer;
class wxButton;
class wxGauge;
class wxStaticText;
class HiddenWatch;
class ScreenAwake;
class ScreenProgrammer;
class ScreenProgrammerThread;

class ScreenProgrammerDialog : public wxDialog {
public:
    explicit ScreenProgrammerDialog(wxWindow* parent);
    ~ScreenProgrammerDialog() override;

    // Copies the image to send; the gauge counts its phases, ten per byte.
    // Once, before the dialog is shown.
    void SetProgramImage(const std::vector<std::uint8_t>& image);

protected:
    virtual void OnStartStop(wxCommandEvent& event);

    // The second line under the status: why the last transfer failed, or
    // how the one under way is checked; empty otherwise.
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
    // Fails a transfer under way when the window is hidden.
    std::unique_ptr<HiddenWatch> m_hiddenWatch;

private:
    // The worker's GUI sections set the texts, gauge and panel.
    friend class ScreenProgrammerThread;

    wxDECLARE_EVENT_TABLE();
};

// The dialog's caption. A program that watches the screen (halvet-rx, the
// end-to-end tests) picks out the programmer's window by it, to learn where
// the panel is on the screen.
inline const char kScreenProgrammerTitle[] = "Halvet - Screen Programmer";
