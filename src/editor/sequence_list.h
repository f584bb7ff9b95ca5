#pragma once
// A sequence list: the vertical sizer of a sequence area, item 0 the heading
// row, then one ColorPanel per step.

#include <vector>

#include "editor/color_step.h"

class wxSizer;
class wxWindow;
class ColorPanel;

// The rows of a list in list order (the heading row is none).
std::vector<ColorPanel*> SequenceRows(wxSizer* list);
// The steps of a list in list order, read from the rows' controls now.
std::vector<ColorStep> GatherSteps(wxSizer* list);

// Puts a row that changed its place in the list at the same place in the
// keyboard's tab order, so Tab walks the rows as they are shown.
void FollowListInTabOrder(wxSizer* list, wxWindow* row);
// Scrolls the row's sequence area until the whole row is in view (its top,
// when the area is lower than a row). The area must be laid out: the row
// stands where the list puts it.
void ScrollRowIntoView(wxWindow* row);
// A sequence's Add button: the control just before its area in the tab
// order, as the main window lays them out.
wxWindow* SequenceAddButton(wxWindow* area);
