#pragma once
// The progress of a long Open, with Cancel.

#include <wx/dialog.h>

class wxGauge;
class wxStaticText;
class RowBuilder;

// Builds the rest of the rows of an Open in its own modal loop, a part at a
// time between the user's events, and shows how far it has come. ShowModal
// returns wxID_OK once every row is built, wxID_CANCEL when the user
// cancelled (Cancel, Escape, or closing the dialog).
class OpenProgressDialog : public wxDialog {
public:
    OpenProgressDialog(wxWindow* parent, RowBuilder& builder);

    // Builds the next part of the rows (about 50 ms of work) and shows the
    // progress; true once every row is built. The modal loop calls it
    // whenever it is idle.
    bool BuildPart();

private:
    void OnIdle(wxIdleEvent& event);
    void ShowProgress();

    RowBuilder& m_builder;
    wxStaticText* m_text;
    wxGauge* m_gauge;
};
