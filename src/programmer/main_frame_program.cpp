// The Program command.
#include "app/main_frame.h"

void MainFrame::OnProgram(wxCommandEvent& /*event*/) {}
