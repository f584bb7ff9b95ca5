// The main window's file commands and its close request.
#include "app/main_frame.h"

void MainFrame::OnOpen(wxCommandEvent& /*event*/) {}

void MainFrame::OnSave(wxCommandEvent& /*event*/)
{
    SaveProject(false);
}

void MainFrame::OnSaveAs(wxCommandEvent& /*event*/)
{
    SaveProject(true);
}

SaveResult MainFrame::SaveProject(bool /*askForName*/)
{
    return SaveResult::Cancelled;
}

void MainFrame::OnExit(wxCommandEvent& /*event*/)
{
    Close(true);
}

void MainFrame::OnClose(wxCloseEvent& /*event*/)
{
    SaveWindowGeometry();
    Destroy();
}
