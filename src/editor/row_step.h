#pragma once
// A project file's step as a row of the editor holds it. The rows built by
// Open and the halvet-image tool both read steps through here, so what
// Program sends for a file is what its rows show. No toolkit here.

#include <cstddef>
#include <vector>

#include "editor/color_step.h"

struct FileStep;

// The time goes through the time field's text (FormatStepTime, then read
// back), which keeps every time as it is; the colour text is read by
// ReadColourText ("#RRGGBB" or a colour name), black when it is no colour.
ColorStep RowStepFromFile(const FileStep& fileStep);
std::vector<ColorStep> RowStepsFromFile(const std::vector<FileStep>& fileSteps);
// How many of the steps have colour text that is no colour: their rows
// show black, and saving writes black for them.
std::size_t UnreadableColours(const std::vector<FileStep>& fileSteps);
