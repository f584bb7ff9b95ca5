// The Program command.
#include <wx/msgdlg.h>

#include "app/main_frame.h"
#include "programmer/program_image.h"
#include "programmer/screen_programmer_dialog.h"
#include "programmer/screen_programmer_x11.h"

// Checks in turn that the display is X11, that the built image fits the controller and that the
// transmitter runs, and only then opens the modal programming dialog. Each failed check shows its
// own error box and returns, so nothing is sent.
void MainFrame::OnProgram(wxCommandEvent& /*event*/)
{
    // Elsewhere a flip drawn outside a paint event may never reach the
    // screen, and nothing tells when it did: explain instead of flipping
    // nothing.
    if (!IsX11Display()) {
        wxMessageDialog error(this,
                              wxT("The screen programmer needs an X11 display, but the editor is running on another "
                                  "display system (such as Wayland).\n\n"
                                  "To program the controller, log in to an X11 session, or start the editor with "
                                  "GDK_BACKEND=x11 so that it runs through XWayland."),
                              wxT("Programming - Error"), wxOK | wxICON_ERROR);
        error.ShowModal();
        return;
    }
    std::vector<std::uint8_t> image;
    BuildProgramImage(image);
    // The limit itself is allowed: by ProgramImageSize, 20 steps make 8 + 6 * 20 = 128 bytes and
    // pass, while 21 make 134 and are refused. It also keeps the image's one-byte lengths and
    // offsets from wrapping.
    if (image.size() > kDeviceMemoryBytes) {
        wxMessageDialog error(this, wxT("Program size exceeds device memory. Please remove colors to program."),
                              wxT("Programming - Error"), wxOK | wxICON_ERROR);
        error.ShowModal();
        return;
    }
    // Its destructor ends the transmitter thread.
    ScreenProgrammerDialog dialog(this);
    if (!dialog.TransmitterRuns()) {
        wxMessageDialog error(this,
                              wxT("The screen programmer could not start: the system did not let the editor start "
                                  "another thread (too many programs running, or too little memory).\n\n"
                                  "Close some programs and try again."),
                              wxT("Programming - Error"), wxOK | wxICON_ERROR);
        error.ShowModal();
        return;
    }
    // The image must be set first, since ShowModal returns only once the dialog has closed.
    dialog.SetProgramImage(image);
    dialog.ShowModal();
}
