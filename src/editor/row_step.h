#pragma once
// A project file's step as a row of the editor holds it. The rows built by
// Open and the halvet-image tool both read steps through here, so what
// Program sends for a file is what its rows show.

#include <cstddef>
#include <vector>

#include "editor/color_step.h"

struct FileStep;

// The time goes through the time field's text (FormatStepTime, then read
// back), which keeps every time as it is; the colour text is read by the
// toolkit (names and "RGB(r,g,b)" included), black when it reads none.
ColorStep RowStepFromFile(const FileStep& fileStep);
std::vector<ColorStep> RowStepsFromFile(const std::vector<FileStep>& fileSteps);
// How many of the steps have colour text the toolkit does not read: their
// rows show black, and saving writes black for them.
std::size_t UnreadableColours(const std::vector<FileStep>& fileSteps);
