#pragma once
// Layout of a colour step row: builds controls and wiring only.

#include <wx/panel.h>

class wxBitmapButton;
class wxCheckBox;
class wxColourPickerCtrl;
class wxColourPickerEvent;
class wxTextCtrl;

class ColorPanelBase : public wxPanel {
public:
    ColorPanelBase(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                   const wxSize& size = wxSize(290, 50), long style = wxTAB_TRAVERSAL);
    ~ColorPanelBase() override;

protected:
    // Children of the row; the row owns them.
    wxBitmapButton* m_buttonMove;
    wxTextCtrl* m_textTime;
    wxCheckBox* m_checkFade;
    wxColourPickerCtrl* m_pickerColor;
    wxBitmapButton* m_buttonDelete;

    virtual void OnMove(wxCommandEvent& event) { event.Skip(); }
    virtual void OnTimeChanged(wxCommandEvent& event) { event.Skip(); }
    virtual void OnFadeChanged(wxCommandEvent& event) { event.Skip(); }
    virtual void OnColorChanged(wxColourPickerEvent& event);
    virtual void OnDelete(wxCommandEvent& event) { event.Skip(); }
};
