// The main window's sequence lists: add commands, the modified flag and
// title, the program image gathered from the rows, the memory gauge.
#include <algorithm>
#include <string>

#include <wx/bmpbuttn.h>
#include <wx/gauge.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "app/main_frame.h"
#include "editor/color_label_base.h"
#include "editor/color_panel.h"
#include "editor/sequence_list.h"
#include "programmer/program_image.h"

namespace {

// The memory gauge's tooltip: the bytes of the image, and when it is too
// big for the controller, what Program will say.
wxString MemoryUsageText(std::size_t bytes)
{
    std::string text = std::to_string(bytes) + " of " + std::to_string(kDeviceMemoryBytes) + " bytes";
    if (bytes > kDeviceMemoryBytes) {
        text += ": too big to send; remove steps to program";
    }
    return wxString::FromUTF8(text);
}

void AddHeadingRow(wxScrolledWindow* area, wxBoxSizer* list)
{
    list->Add(new ColorLabelBase(area, wxID_ANY, wxDefaultPosition, wxSize(290, 25)), 0, wxEXPAND | wxLEFT | wxRIGHT,
              5);
}

}  // namespace

void MainFrame::SetUpSequenceLists()
{
    AddHeadingRow(m_areaNormal, m_listNormal);
    AddHeadingRow(m_areaSwitched, m_listSwitched);
    m_areaNormal->Hide();
    m_areaSwitched->Hide();
    UpdateEditorState();
    m_modified = false;
}

void MainFrame::SetModified(bool modified)
{
    m_modified = modified;
    wxString title = wxString::FromUTF8(kMainFrameTitle);
    if (modified) {
        title += wxT("*");
    }
    SetTitle(title);
}

void MainFrame::UpdateEditorState()
{
    const bool hasNormal = m_listNormal->GetItemCount() > 1;
    const bool hasSwitched = m_listSwitched->GetItemCount() > 1;

    m_fillerText->Show(!hasNormal && !hasSwitched);
    m_areaNormal->Show(hasNormal);
    m_areaSwitched->Show(hasSwitched);
    // Each area follows its Add button in the tab order. Saying so again
    // makes the toolkit take the areas into the window's tab order afresh,
    // as they are now shown and hold rows; it left out an area that was
    // hidden or held no control when it last looked.
    m_areaNormal->MoveAfterInTabOrder(m_buttonAddNormal);
    m_areaSwitched->MoveAfterInTabOrder(m_buttonAddSwitched);

    std::size_t bytes = 0;
    if (!hasNormal && !hasSwitched) {
        m_modified = false;
        SetTitle(wxString::FromUTF8(kMainFrameTitle));
    } else {
        std::vector<std::uint8_t> image;
        BuildProgramImage(image);
        bytes = image.size();
    }
    // Above the device memory the gauge is simply full; its tooltip tells.
    m_gaugeMemory->SetValue(int(std::min<std::size_t>(bytes, std::size_t(m_gaugeMemory->GetRange()))));
    m_gaugeMemory->SetToolTip(MemoryUsageText(bytes));

    Layout();
    m_panelSizer->Layout();
    m_areaNormal->FitInside();
    m_areaSwitched->FitInside();
    m_areaNormal->Refresh(true);
    m_areaSwitched->Refresh(true);
}

void MainFrame::ResetSequences()
{
    m_listNormal->Clear(true);
    m_listSwitched->Clear(true);
    m_fileName = wxEmptyString;
    m_filePath = wxEmptyString;
    AddHeadingRow(m_areaNormal, m_listNormal);
    AddHeadingRow(m_areaSwitched, m_listSwitched);
    UpdateEditorState();
}

void MainFrame::BuildProgramImage(std::vector<std::uint8_t>& image)
{
    const std::vector<ColorStep> normal = GatherSteps(m_listNormal);
    const std::vector<ColorStep> switched = GatherSteps(m_listSwitched);
    EncodeProgramImage(normal, switched, image);
}

void MainFrame::AddColorStep(wxScrolledWindow* area, wxBoxSizer* list)
{
    ColorPanel* row = new ColorPanel(area, "#000000", 1000, true);
    list->Add(row, 0, wxEXPAND, 0);
    area->Layout();
    UpdateEditorState();
    SetModified(true);
    row->FocusTime();
}

void MainFrame::OnAddNormalColor(wxCommandEvent& /*event*/)
{
    AddColorStep(m_areaNormal, m_listNormal);
}

void MainFrame::OnAddSwitchedColor(wxCommandEvent& /*event*/)
{
    AddColorStep(m_areaSwitched, m_listSwitched);
}
