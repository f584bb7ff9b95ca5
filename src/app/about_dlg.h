#pragma once

#include <wx/dialog.h>

// A small modal dialog: centred text and an "OK" button.
class AboutDlg : public wxDialog {
public:
    AboutDlg(wxWindow* parent, const wxString& title, const wxString& text);
};
