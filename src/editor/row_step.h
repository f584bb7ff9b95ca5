#pragma once
// A project file's step as a row of the editor holds it. The rows built by
// Open and the halvet-image tool both read steps through here, so what
// Program sends for a file is what its rows show.

#include <vector>

#include "editor/color_step.h"

struct FileStep;

// The time goes through the time field's text (FormatStepTime, then read
// back: 1234567 ms shows "1234.57" and is 1234570 ms); the colour text is
// read by the toolkit (names and "RGB(r,g,b)" included), black when it
// reads none.
ColorStep RowStepFromFile(const FileStep& fileStep);
std::vector<ColorStep> RowStepsFromFile(const std::vector<FileStep>& fileSteps);
