#pragma once
// The progress of a long Open, with Cancel.

#include <functional>

#include <wx/dialog.h>

class wxGauge;
class wxStaticText;
class RowBuilder;

// Builds the rest of the rows of an Open in its own modal loop, a part at a
// time between the user's events, and shows how far it has come; then lays
// them out (`layOut`, after the builder's Finish), still in its loop, so
// that the user's Cancel counts up to the moment the rows are shown.
// ShowModal returns wxID_OK once every row is built and laid out,
// wxID_CANCEL when the user cancelled (Cancel, Escape, or closing the
// dialog) before.
class OpenProgressDialog : public wxDialog {
public:
    OpenProgressDialog(wxWindow* parent, RowBuilder& builder, std::function<void()> layOut);

    // The next part of the work and the progress shown: a part of the rows
    // (about 50 ms of work), or once they are built, their layout. True once
    // all is done. The modal loop calls it whenever it is idle.
    bool BuildPart();

private:
    void OnIdle(wxIdleEvent& event);
    void ShowProgress();

    RowBuilder& m_builder;
    std::function<void()> m_layOut;
    bool m_laidOut = false;
    wxStaticText* m_text;
    wxGauge* m_gauge;
};
