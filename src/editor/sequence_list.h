#pragma once
// A sequence list: the vertical sizer of a sequence area, item 0 the heading
// row, then one ColorPanel per step.

#include <vector>

#include "editor/color_step.h"

class wxSizer;

// The steps of a list in list order, read from the rows' controls now.
std::vector<ColorStep> GatherSteps(wxSizer* list);
