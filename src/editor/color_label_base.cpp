// The heading row over a sequence's colour step rows: builds controls only.
#include "editor/color_label_base.h"

#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>

namespace {

// Proportion 0 keeps a heading at its own width; 1 gives its slot the spare width of the row.
wxStaticText* AddHeading(wxWindow* parent, wxBoxSizer* sizer, const wxString& text, long style, int proportion)
{
    wxStaticText* label = new wxStaticText(parent, wxID_ANY, text, wxDefaultPosition, wxDefaultSize, style);
    label->Wrap(-1);
    label->SetFont(wxFont(8, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, wxEmptyString));
    sizer->Add(label, proportion, wxALIGN_CENTER, 5);
    return label;
}

// The line's 5 pixel border on all sides makes the gaps between headings.
void AddSeparator(wxWindow* parent, wxBoxSizer* sizer)
{
    sizer->Add(new wxStaticLine(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_VERTICAL), 0, wxEXPAND | wxALL,
               5);
}

}  // namespace

ColorLabelBase::ColorLabelBase(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
    : wxPanel(parent, id, pos, size, style)
{
    // Equal minimum and maximum fix the height at 25 pixels; -1 leaves the width free.
    SetSizeHints(wxSize(-1, 25), wxSize(-1, 25));
    // Headings only: Tab passes over the row instead of stopping on it.
    m_container.DisableSelfFocus();
    wxBoxSizer* sizer = new wxBoxSizer(wxHORIZONTAL);
    AddHeading(this, sizer, wxT("Move"), 0, 0);
    AddSeparator(this, sizer);
    wxStaticText* time = AddHeading(this, sizer, wxT("Time(s)"), 0, 0);
    // Equal limits hold this column at 70 pixels, whatever width its text needs.
    time->SetMinSize(wxSize(70, -1));
    time->SetMaxSize(wxSize(70, -1));
    AddSeparator(this, sizer);
    AddHeading(this, sizer, wxT("Fade"), 0, 0);
    AddSeparator(this, sizer);
    // With the row's one proportion of 1, this heading absorbs all spare width and pushes Delete
    // to the right end.
    AddHeading(this, sizer, wxT("Color"), wxALIGN_CENTRE, 1);
    AddSeparator(this, sizer);
    AddHeading(this, sizer, wxT("Delete"), 0, 0);
    SetSizer(sizer, true);
    Layout();
}
