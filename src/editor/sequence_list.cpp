/*
 * Treats the sizer as the record of row order: steps are gathered from it, and tab order is made
 * to follow it. Scrolling works from a row's laid-out position instead, so layout comes first.
 */
#include "editor/sequence_list.h"

#include <algorithm>

#include <wx/scrolwin.h>
#include <wx/sizer.h>

#include "editor/color_panel.h"

std::vector<ColorPanel*> SequenceRows(wxSizer* list)
{
    std::vector<ColorPanel*> rows;
    for (wxSizerItem* item : list->GetChildren()) {
        // The cast drops the heading row, which is a window but no ColorPanel.
        if (ColorPanel* row = item->IsWindow() ? dynamic_cast<ColorPanel*>(item->GetWindow()) : nullptr) {
            rows.push_back(row);
        }
    }
    return rows;
}

std::vector<ColorStep> GatherSteps(wxSizer* list)
{
    std::vector<ColorStep> steps;
    for (const ColorPanel* row : SequenceRows(list)) {
        steps.push_back(row->GetStep());
    }
    return steps;
}

void FollowListInTabOrder(wxSizer* list, wxWindow* row)
{
    // The other rows kept their order among themselves: placing this one
    // before its new follower, or after the row before it, is enough.
    const std::vector<ColorPanel*> rows = SequenceRows(list);
    const auto at = std::find(rows.begin(), rows.end(), row);
    if (at == rows.end()) {
        return;
    }
    // With rows A, B, C, moving C to the front places it before A; moving A to the end places it
    // after C. A lone row stays put.
    if (at + 1 != rows.end()) {
        row->MoveBeforeInTabOrder(*(at + 1));
    } else if (at != rows.begin()) {
        row->MoveAfterInTabOrder(*(at - 1));
    }
}

void ScrollRowIntoView(wxWindow* row)
{
    wxScrolledWindow* area = dynamic_cast<wxScrolledWindow*>(row->GetParent());
    if (!area) {
        return;
    }
    int unitX = 0;
    int unitY = 0;
    area->GetScrollPixelsPerUnit(&unitX, &unitY);
    // Without a vertical scroll unit there is nothing to scroll by, and the division below would
    // be by zero.
    if (unitY <= 0) {
        return;
    }
    int startX = 0;
    int startY = 0;
    area->GetViewStart(&startX, &startY);
    const int shownTop = startY * unitY;
    const int height = area->GetClientSize().GetHeight();
    // The row's position is relative to the scrolled view, so it is converted to compare with
    // shownTop.
    const int top = area->CalcUnscrolledPosition(row->GetPosition()).y;
    const int bottom = top + row->GetSize().GetHeight();
    int wantedTop = shownTop;
    if (bottom > wantedTop + height) {
        wantedTop = bottom - height;
    }
    // Tested after the bottom, so the top wins when both cannot fit.
    if (top < wantedTop) {
        wantedTop = top;
    }
    // With a unit of 10, a view 100 high at 0 and a row from 85 to 135, wantedTop is 35 and rounds
    // up to 4 units: the view then covers 40 to 140. Rounding down would cut off the row's last 5
    // pixels.
    if (wantedTop != shownTop) {
        // Whole scroll units, rounded so the row's edge is inside the view.
        const int units = wantedTop > shownTop ? (wantedTop + unitY - 1) / unitY : wantedTop / unitY;
        area->Scroll(-1, units);
    }
}

// Relies on UpdateEditorState placing each area right after its button.
wxWindow* SequenceAddButton(wxWindow* area)
{
    return area->GetPrevSibling();
}
