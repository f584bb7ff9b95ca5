#include "editor/sequence_list.h"

#include <wx/sizer.h>

#include "editor/color_panel.h"

std::vector<ColorStep> GatherSteps(wxSizer* list)
{
    std::vector<ColorStep> steps;
    for (wxSizerItem* item : list->GetChildren()) {
        if (!item->IsWindow()) {
            continue;
        }
        // The heading row is not a step.
        if (const ColorPanel* row = dynamic_cast<const ColorPanel*>(item->GetWindow())) {
            steps.push_back(row->GetStep());
        }
    }
    return steps;
}
