// The Program command.
#include <wx/msgdlg.h>

#include "app/main_frame.h"
#include "programmer/program_image.h"
#include "programmer/screen_programmer_dialog.h"

void MainFrame::OnProgram(wxCommandEvent& /*event*/)
{
    std::vector<std::uint8_t> image;
    BuildProgramImage(image);
    if (image.size() > kDeviceMemoryBytes) {
        wxMessageDialog error(this, wxT("Program size exceeds device memory. Please remove colors to program."),
                              wxT("Programming - Error"), wxOK | wxICON_ERROR);
        error.ShowModal();
        return;
    }
    // Its destructor ends the transmitter thread.
    ScreenProgrammerDialog dialog(this);
    dialog.SetProgramImage(image);
    dialog.ShowModal();
}
