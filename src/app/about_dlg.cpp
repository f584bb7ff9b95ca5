/*
 * Lays out a dialog that is sized to fit the text it is given, down to the button row.
 */
#include "app/about_dlg.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

AboutDlg::AboutDlg(wxWindow* parent, const wxString& title, const wxString& text)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE, wxT("AboutDlg"))
{
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    wxStaticText* label = new wxStaticText(this, wxID_ANY, text, wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE);
    sizer->Add(label, 1, wxALIGN_CENTER | wxALL, 15);
    // The standard id wxID_OK lets wxDialog end the modal loop itself, so no handler is bound.
    wxButton* ok = new wxButton(this, wxID_OK, wxT("OK"));
    sizer->Add(ok, 0, wxALIGN_CENTER | wxBOTTOM, 10);
    SetSizer(sizer);
    sizer->SetSizeHints(this);
}
