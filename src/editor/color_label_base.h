#pragma once
// The heading row over a sequence's colour step rows: builds controls only.

#include <wx/panel.h>

class ColorLabelBase : public wxPanel {
public:
    ColorLabelBase(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                   const wxSize& size = wxSize(290, 25), long style = 0);
};
