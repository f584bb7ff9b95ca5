#pragma once
// The modal dialog that runs a transfer: status, progress, the flashing
// panel, Start/Stop and Exit. It owns the transmitter thread and ends it
// before its windows go.

#include <cstdint>
#include <memory>
#include <vector>

#include <wx/dialog.h>

class wxBoxSizer;
class wxButton;
class wxGauge;
class wxStaticText;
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

    // The children belong to the dialog's window tree; the sizer to the dialog.
    wxBoxSizer* m_dialogSizer;
    wxStaticText* m_statusText;
    wxGauge* m_gauge;
    ScreenProgrammer* m_screen;
    wxButton* m_buttonStartStop;
    std::unique_ptr<ScreenProgrammerThread> m_thread;
    // Read by the worker without a lock: not changed while a transmission runs.
    std::vector<std::uint8_t> m_image;

private:
    // The worker's GUI sections set the texts, gauge and panel.
    friend class ScreenProgrammerThread;

    wxDECLARE_EVENT_TABLE();
};

// The dialog's title; the receiver finds the panel's window by it.
inline const char kScreenProgrammerTitle[] = "Halvet - Screen Programmer";
