#pragma once
// Layout of the main window: builds controls and wiring only.

#include <wx/frame.h>

class wxBitmapButton;
class wxBoxSizer;
class wxButton;
class wxGauge;
class wxMenu;
class wxMenuBar;
class wxPanel;
class wxScrolledWindow;
class wxStaticLine;
class wxStaticText;

class MainFrameBase : public wxFrame {
public:
    MainFrameBase(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
                  long style);
    ~MainFrameBase() override;

protected:
    // All owned by the window tree; the sizers by the window they are set on.
    wxMenuBar* m_menubar;
    wxMenu* m_menuFile;
    wxMenu* m_menuHelp;
    wxBoxSizer* m_mainSizer;
    wxPanel* m_panel;
    wxBoxSizer* m_panelSizer;
    wxStaticText* m_labelNormal;
    wxStaticText* m_labelNormalAdd;
    wxBitmapButton* m_buttonAddNormal;
    wxScrolledWindow* m_areaNormal;
    wxBoxSizer* m_listNormal;
    wxStaticLine* m_staticLine;
    wxStaticText* m_labelSwitched;
    wxStaticText* m_labelSwitchedAdd;
    wxBitmapButton* m_buttonAddSwitched;
    wxScrolledWindow* m_areaSwitched;
    wxBoxSizer* m_listSwitched;
    wxStaticText* m_fillerText;
    wxStaticText* m_labelMemory;
    wxGauge* m_gaugeMemory;
    wxButton* m_buttonProgram;
    wxButton* m_buttonExit;

    // The base versions only let the event pass on; MainFrame overrides them.
    virtual void OnClose(wxCloseEvent& event) { event.Skip(); }
    virtual void OnOpen(wxCommandEvent& event) { event.Skip(); }
    virtual void OnSave(wxCommandEvent& event) { event.Skip(); }
    virtual void OnSaveAs(wxCommandEvent& event) { event.Skip(); }
    virtual void OnExit(wxCommandEvent& event) { event.Skip(); }
    virtual void OnAbout(wxCommandEvent& event) { event.Skip(); }
    virtual void OnAddNormalColor(wxCommandEvent& event) { event.Skip(); }
    virtual void OnAddSwitchedColor(wxCommandEvent& event) { event.Skip(); }
    virtual void OnProgram(wxCommandEvent& event) { event.Skip(); }

private:
    // Ids the toolkit gave the menu items, kept to undo the connections.
    int m_idOpen;
    int m_idSave;
    int m_idSaveAs;
    int m_idExit;
    int m_idAbout;
};
