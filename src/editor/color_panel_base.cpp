// Layout of a colour step row: builds controls and wiring only.
#include "editor/color_panel_base.h"

#include <wx/bmpbuttn.h>
#include <wx/checkbox.h>
#include <wx/clrpicker.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "editor/control_look.h"
#include "editor/image_button.h"
#include "editor/row_images.h"

ColorPanelBase::ColorPanelBase(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
    : wxPanel(parent, id, pos, size, style)
{
    SetSizeHints(wxSize(290, 50), wxSize(-1, 50));

    wxBoxSizer* sizer = new wxBoxSizer(wxHORIZONTAL);

    m_buttonMove = MakeImageButton(this, kUpArrowXpm, wxT("Move this step up (the first goes to the end)"));
    sizer->Add(m_buttonMove, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 5);

    m_textTime = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_RIGHT);
    // The 7-character limit applies to the user's text only; ColorPanel
    // enforces it (the native limit of GTK would also refuse longer text set
    // by the program, and a long time read from a file would show empty).
    m_textTime->SetMinSize(wxSize(80, -1));
    m_textTime->SetMaxSize(wxSize(80, -1));
    // Its tooltip is ColorPanel's, for times the controller will not run.
    SetAccessibleName(m_textTime, wxT("Time of this step in seconds"));
    sizer->Add(m_textTime, 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 10);

    m_checkFade = new wxCheckBox(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(20, -1), 0);
    m_checkFade->SetValue(true);
    NameControl(m_checkFade, wxT("Fade"));
    sizer->Add(m_checkFade, 0, wxALIGN_CENTER_VERTICAL, 5);

    m_pickerColor =
        new wxColourPickerCtrl(this, wxID_ANY, *wxBLACK, wxDefaultPosition, wxDefaultSize, wxCLRP_DEFAULT_STYLE);
    // The colour button inside the picker is what the user reaches.
    NameControl(m_pickerColor->GetPickerCtrl(), wxT("Colour of this step"));
    sizer->Add(m_pickerColor, 1, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 5);

    m_buttonDelete = MakeImageButton(this, kRedCrossXpm, wxT("Delete this step"));
    sizer->Add(m_buttonDelete, 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 5);

    SetSizer(sizer, true);
    Layout();

    m_buttonMove->Bind(wxEVT_BUTTON, &ColorPanelBase::OnMove, this);
    m_textTime->Bind(wxEVT_TEXT, &ColorPanelBase::OnTimeChanged, this);
    m_checkFade->Bind(wxEVT_CHECKBOX, &ColorPanelBase::OnFadeChanged, this);
    m_pickerColor->Bind(wxEVT_COLOURPICKER_CHANGED, &ColorPanelBase::OnColorChanged, this);
    m_buttonDelete->Bind(wxEVT_BUTTON, &ColorPanelBase::OnDelete, this);
}

ColorPanelBase::~ColorPanelBase()
{
    m_buttonMove->Unbind(wxEVT_BUTTON, &ColorPanelBase::OnMove, this);
    m_textTime->Unbind(wxEVT_TEXT, &ColorPanelBase::OnTimeChanged, this);
    m_checkFade->Unbind(wxEVT_CHECKBOX, &ColorPanelBase::OnFadeChanged, this);
    m_pickerColor->Unbind(wxEVT_COLOURPICKER_CHANGED, &ColorPanelBase::OnColorChanged, this);
    m_buttonDelete->Unbind(wxEVT_BUTTON, &ColorPanelBase::OnDelete, this);
}

void ColorPanelBase::OnColorChanged(wxColourPickerEvent& event)
{
    event.Skip();
}
