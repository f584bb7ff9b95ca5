// Layout of the main window: builds controls and wiring only.
#include "app/main_frame_base.h"

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include "app/plus_image.h"
#include "editor/control_look.h"
#include "editor/image_button.h"

namespace {

// Wrap(-1) turns wrapping off, so a label breaks only where its text does.
wxStaticText* MakeLabel(wxWindow* parent, const wxString& text)
{
    wxStaticText* label = new wxStaticText(parent, wxID_ANY, text);
    label->Wrap(-1);
    return label;
}

// Returns the scrolling area and, through list, the vertical sizer set on it, still empty. The
// area owns that sizer, so callers use the pointer only to add or remove rows, and each row needs
// the area itself as its parent.
wxScrolledWindow* MakeSequenceArea(wxWindow* parent, wxBoxSizer*& list)
{
    wxScrolledWindow* area = new wxScrolledWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                                  wxHSCROLL | wxVSCROLL | wxSIMPLE_BORDER);
    area->SetScrollRate(5, 5);
    list = new wxBoxSizer(wxVERTICAL);
    area->SetSizer(list);
    area->Layout();
    list->Fit(area);
    return area;
}

}  // namespace

MainFrameBase::MainFrameBase(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                             const wxSize& size, long style)
    : wxFrame(parent, id, title, pos, size, style)
{
    // The frame cannot shrink below 325 x 300; wxDefaultSize leaves its maximum open.
    SetSizeHints(wxSize(325, 300), wxDefaultSize);

    m_menubar = new wxMenuBar(0);
    m_menuFile = new wxMenu();
    // wxID_ANY has the toolkit generate each item's id. The ids are read back below because the
    // menu bindings, and their removal in the destructor, need them.
    wxMenuItem* itemOpen = m_menuFile->Append(wxID_ANY, wxT("&Open"), wxEmptyString, wxITEM_NORMAL);
    m_menuFile->AppendSeparator();
    wxMenuItem* itemSave = m_menuFile->Append(wxID_ANY, wxT("&Save"), wxEmptyString, wxITEM_NORMAL);
    wxMenuItem* itemSaveAs = m_menuFile->Append(wxID_ANY, wxT("Save &As"), wxEmptyString, wxITEM_NORMAL);
    m_menuFile->AppendSeparator();
    wxMenuItem* itemExit = m_menuFile->Append(wxID_ANY, wxT("E&xit"), wxEmptyString, wxITEM_NORMAL);
    m_menubar->Append(m_menuFile, wxT("&File"));
    m_menuHelp = new wxMenu();
    wxMenuItem* itemAbout = m_menuHelp->Append(wxID_ANY, wxT("&About"), wxEmptyString, wxITEM_NORMAL);
    m_menubar->Append(m_menuHelp, wxT("&Help"));
    SetMenuBar(m_menubar);
    m_idOpen = itemOpen->GetId();
    m_idSave = itemSave->GetId();
    m_idSaveAs = itemSaveAs->GetId();
    m_idExit = itemExit->GetId();
    m_idAbout = itemAbout->GetId();

    m_mainSizer = new wxBoxSizer(wxVERTICAL);
    m_panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    m_panelSizer = new wxBoxSizer(wxVERTICAL);

    wxBoxSizer* normalTitle = new wxBoxSizer(wxHORIZONTAL);
    // Equal stretching spacers on both sides centre the heading in the width that the Add label
    // and button leave free: of 100 spare pixels, each spacer gets 50.
    normalTitle->Add(0, 0, 1, wxEXPAND, 5);
    m_labelNormal = MakeLabel(m_panel, wxT("Color Sequence"));
    normalTitle->Add(m_labelNormal, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    normalTitle->Add(0, 0, 1, wxEXPAND, 5);
    m_labelNormalAdd = MakeLabel(m_panel, wxT("Add"));
    normalTitle->Add(m_labelNormalAdd, 0, wxALL, 5);
    m_buttonAddNormal = MakeImageButton(m_panel, kPlusXpm, wxT("Add a step to the normal sequence"));
    normalTitle->Add(m_buttonAddNormal, 0, wxRIGHT, 10);
    m_panelSizer->Add(normalTitle, 0, wxEXPAND | wxTOP, 5);

    m_areaNormal = MakeSequenceArea(m_panel, m_listNormal);
    // Proportion 1 shares the height left by the fixed items with the switched area and the
    // filler. With 300 pixels for the three, each gets 100, unless a minimum size needs more; a
    // hidden one gets nothing and the rest divide its share.
    m_panelSizer->Add(m_areaNormal, 1, wxEXPAND | wxALL, 5);

    m_staticLine = new wxStaticLine(m_panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL);
    m_panelSizer->Add(m_staticLine, 0, wxEXPAND | wxALL, 5);

    wxBoxSizer* switchedTitle = new wxBoxSizer(wxHORIZONTAL);
    switchedTitle->Add(0, 0, 1, wxEXPAND, 5);
    m_labelSwitched = MakeLabel(m_panel, wxT("Switched Color Sequence"));
    switchedTitle->Add(m_labelSwitched, 0, wxALIGN_CENTER | wxALL, 5);
    switchedTitle->Add(0, 0, 1, wxEXPAND, 5);
    m_labelSwitchedAdd = MakeLabel(m_panel, wxT("Add"));
    switchedTitle->Add(m_labelSwitchedAdd, 0, wxALL, 5);
    m_buttonAddSwitched = MakeImageButton(m_panel, kPlusXpm, wxT("Add a step to the switched sequence"));
    switchedTitle->Add(m_buttonAddSwitched, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 10);
    m_panelSizer->Add(switchedTitle, 0, wxEXPAND | wxTOP, 10);

    m_areaSwitched = MakeSequenceArea(m_panel, m_listSwitched);
    m_panelSizer->Add(m_areaSwitched, 1, wxEXPAND | wxALL, 5);

    // Empty text that serves as a stretching gap: when both areas are hidden, it takes the spare
    // height and keeps the gauge and buttons at the bottom.
    m_fillerText = MakeLabel(m_panel, wxEmptyString);
    m_panelSizer->Add(m_fillerText, 1, wxEXPAND, 5);

    m_labelMemory = MakeLabel(m_panel, wxT("Memory Usage"));
    m_panelSizer->Add(m_labelMemory, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    // The range is 128, so values set later must lie between 0 and 128.
    m_gaugeMemory =
        new wxGauge(m_panel, wxID_ANY, 128, wxDefaultPosition, wxDefaultSize, wxGA_HORIZONTAL | wxGA_SMOOTH);
    m_gaugeMemory->SetValue(0);
    SetAccessibleName(m_gaugeMemory, wxT("Memory Usage"));
    m_panelSizer->Add(m_gaugeMemory, 0, wxEXPAND | wxALL, 5);

    wxBoxSizer* buttonRow = new wxBoxSizer(wxHORIZONTAL);
    m_buttonProgram = new wxButton(m_panel, wxID_ANY, wxT("Program"));
    buttonRow->Add(m_buttonProgram, 0, wxALL, 5);
    buttonRow->Add(0, 0, 1, wxEXPAND, 5);
    m_buttonExit = new wxButton(m_panel, wxID_ANY, wxT("Exit"));
    buttonRow->Add(m_buttonExit, 0, wxALL, 5);
    m_panelSizer->Add(buttonRow, 0, wxEXPAND, 5);

    m_panel->SetSizer(m_panelSizer);
    m_panel->Layout();
    m_panelSizer->Fit(m_panel);
    m_mainSizer->Add(m_panel, 1, wxEXPAND, 0);
    SetSizer(m_mainSizer);
    Layout();

    // The handlers are virtual, so these pointers to base methods reach MainFrame's overrides when
    // an event arrives. Menu events come to the frame and are told apart by id; button events are
    // bound on the button itself and need none.
    Bind(wxEVT_CLOSE_WINDOW, &MainFrameBase::OnClose, this);
    Bind(wxEVT_MENU, &MainFrameBase::OnOpen, this, m_idOpen);
    Bind(wxEVT_MENU, &MainFrameBase::OnSave, this, m_idSave);
    Bind(wxEVT_MENU, &MainFrameBase::OnSaveAs, this, m_idSaveAs);
    Bind(wxEVT_MENU, &MainFrameBase::OnExit, this, m_idExit);
    Bind(wxEVT_MENU, &MainFrameBase::OnAbout, this, m_idAbout);
    m_buttonAddNormal->Bind(wxEVT_BUTTON, &MainFrameBase::OnAddNormalColor, this);
    m_buttonAddSwitched->Bind(wxEVT_BUTTON, &MainFrameBase::OnAddSwitchedColor, this);
    m_buttonProgram->Bind(wxEVT_BUTTON, &MainFrameBase::OnProgram, this);
    m_buttonExit->Bind(wxEVT_BUTTON, &MainFrameBase::OnExit, this);
}

// Unbind finds a connection by the event type, method, handler and id that made it, so a change to
// a Bind in the constructor needs the same change here. The child windows are destroyed later, by
// the base class destructors, so the button pointers are still valid.
MainFrameBase::~MainFrameBase()
{
    Unbind(wxEVT_CLOSE_WINDOW, &MainFrameBase::OnClose, this);
    Unbind(wxEVT_MENU, &MainFrameBase::OnOpen, this, m_idOpen);
    Unbind(wxEVT_MENU, &MainFrameBase::OnSave, this, m_idSave);
    Unbind(wxEVT_MENU, &MainFrameBase::OnSaveAs, this, m_idSaveAs);
    Unbind(wxEVT_MENU, &MainFrameBase::OnExit, this, m_idExit);
    Unbind(wxEVT_MENU, &MainFrameBase::OnAbout, this, m_idAbout);
    m_buttonAddNormal->Unbind(wxEVT_BUTTON, &MainFrameBase::OnAddNormalColor, this);
    m_buttonAddSwitched->Unbind(wxEVT_BUTTON, &MainFrameBase::OnAddSwitchedColor, this);
    m_buttonProgram->Unbind(wxEVT_BUTTON, &MainFrameBase::OnProgram, this);
    m_buttonExit->Unbind(wxEVT_BUTTON, &MainFrameBase::OnExit, this);
}
