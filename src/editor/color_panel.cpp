#include "editor/color_panel.h"

#include <algorithm>
#include <vector>

#include <wx/app.h>
#include <wx/bmpbuttn.h>
#include <wx/checkbox.h>
#include <wx/clrpicker.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "app/main_frame.h"
#include "editor/control_look.h"
#include "editor/row_step.h"
#include "editor/sequence_list.h"
#include "editor/step_time.h"
#include "editor/time_field_filter.h"
#include "project/project_file.h"

namespace {

// Why a time text is marked; empty while it is fine.
wxString TimeCheckText(StepTimeCheck check)
{
    switch (check) {
        case StepTimeCheck::Fine:
            break;
        case StepTimeCheck::NotANumber:
            return wxT("Not a number: this step counts as 0 s");
        case StepTimeCheck::Negative:
            return wxT("Negative time: this step would not run as shown; enter 0 s or more");
        case StepTimeCheck::TooLong:
            return wxString::Format(
                wxT("Longer than the controller can hold (%u.%03u s): this step would be cut short"),
                unsigned(kLongestStepTimeMs / 1000), unsigned(kLongestStepTimeMs % 1000));
    }
    return wxString();
}

}  // namespace

ColorPanel::ColorPanel(wxWindow* parent, const std::string& colour, std::uint32_t timeMs, bool fade)
    : ColorPanelBase(parent, wxID_ANY, wxDefaultPosition, wxSize(290, 50))
{
    FilterTimeField(m_textTime, kMaxTypedLength);
    // The field shows the time given, whole; GetStep reads it back from that
    // text, as RowStepFromFile does.
    const ColorStep step = RowStepFromFile(FileStep{timeMs, fade, colour});
    SetTimeFieldText(m_textTime, wxString::FromUTF8(FormatStepTime(timeMs)));
    m_checkFade->SetValue(step.fade);
    m_pickerColor->SetColour(wxColour(step.red, step.green, step.blue));
}

ColorStep ColorPanel::GetStep() const
{
    ColorStep step;
    step.timeMs = ParseStepTime(m_textTime->GetValue().utf8_string());
    step.fade = m_checkFade->GetValue();
    const wxColour colour = m_pickerColor->GetColour();
    step.red = colour.Red();
    step.green = colour.Green();
    step.blue = colour.Blue();
    return step;
}

void ColorPanel::FocusTime()
{
    FocusControl(m_textTime);
}

void ColorPanel::FocusControl(wxWindow* control)
{
    control->SetFocus();
    ScrollRowIntoView(this);
}

void ColorPanel::ShowTimeCheck()
{
    const wxString why = TimeCheckText(CheckStepTime(m_textTime->GetValue().utf8_string()));
    MarkError(m_textTime, !why.empty());
    if (why.empty()) {
        m_textTime->UnsetToolTip();
    } else {
        m_textTime->SetToolTip(why);
    }
}

MainFrame* ColorPanel::GetMainFrame() const
{
    wxWindow* area = GetParent();
    wxWindow* panel = area ? area->GetParent() : nullptr;
    return panel ? dynamic_cast<MainFrame*>(panel->GetParent()) : nullptr;
}

void ColorPanel::OnMove(wxCommandEvent& /*event*/)
{
    wxWindow* area = GetParent();
    wxSizer* list = area->GetSizer();
    int index = 0;
    for (wxSizerItem* item : list->GetChildren()) {
        if (item->GetWindow() == this) {
            break;
        }
        ++index;
    }
    list->Detach(this);
    if (index == 1) {
        list->Add(this, 0, wxEXPAND, 0);  // the first step goes to the end
    } else {
        list->Insert(index - 1, this, 0, wxEXPAND, 0);
    }
    area->Layout();
    FollowListInTabOrder(list, this);
    if (MainFrame* frame = GetMainFrame()) {
        frame->SetModified(true);
        frame->UpdateEditorState();
    }
    // The keyboard stays on this row's Move button, wherever the row went.
    FocusControl(m_buttonMove);
}

void ColorPanel::OnTimeChanged(wxCommandEvent& /*event*/)
{
    ShowTimeCheck();
    if (MainFrame* frame = GetMainFrame()) {
        frame->SetModified(true);
    }
}

void ColorPanel::OnFadeChanged(wxCommandEvent& /*event*/)
{
    if (MainFrame* frame = GetMainFrame()) {
        frame->SetModified(true);
    }
}

void ColorPanel::OnColorChanged(wxColourPickerEvent& /*event*/)
{
    if (MainFrame* frame = GetMainFrame()) {
        frame->SetModified(true);
    }
}

void ColorPanel::OnDelete(wxCommandEvent& /*event*/)
{
    // The keyboard goes on to the Delete button of the next row, else of
    // the row before, else to the sequence's Add button.
    wxWindow* area = GetParent();
    wxSizer* list = area->GetSizer();
    const std::vector<ColorPanel*> rows = SequenceRows(list);
    const auto at = std::find(rows.begin(), rows.end(), this);
    ColorPanel* neighbour = nullptr;
    if (at != rows.end() && at + 1 != rows.end()) {
        neighbour = *(at + 1);
    } else if (at != rows.end() && at != rows.begin()) {
        neighbour = *(at - 1);
    }

    // This click is still being handled by our own delete button: leave the
    // list and the screen now, and let the toolkit delete the row once the
    // event is over.
    list->Detach(this);
    Hide();
    wxTheApp->ScheduleForDestruction(this);
    area->Layout();
    if (MainFrame* frame = GetMainFrame()) {
        frame->SetModified(true);
        frame->UpdateEditorState();
    }
    if (neighbour) {
        neighbour->FocusControl(neighbour->m_buttonDelete);
    } else if (wxWindow* add = SequenceAddButton(area)) {
        add->SetFocus();
    }
}
