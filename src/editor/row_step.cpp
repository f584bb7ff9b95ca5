/*
 * Converts file steps to the values their editor rows hold, with no row built.
 */
#include "editor/row_step.h"

#include <optional>

#include "editor/colour_text.h"
#include "editor/step_time.h"
#include "project/project_file.h"

ColorStep RowStepFromFile(const FileStep& fileStep)
{
    ColorStep step;
    step.timeMs = ParseStepTime(FormatStepTime(fileStep.timeMs));
    step.fade = fileStep.fade;
    // Unreadable text leaves the channels at the zeros ColorStep starts with, which is black.
    if (const std::optional<RgbColour> colour = ReadColourText(fileStep.colour)) {
        step.red = colour->red;
        step.green = colour->green;
        step.blue = colour->blue;
    }
    return step;
}

std::vector<ColorStep> RowStepsFromFile(const std::vector<FileStep>& fileSteps)
{
    std::vector<ColorStep> steps;
    steps.reserve(fileSteps.size());
    for (const FileStep& fileStep : fileSteps) {
        steps.push_back(RowStepFromFile(fileStep));
    }
    return steps;
}

// Tests with the same reader as RowStepFromFile, so it counts exactly the steps that fell back to
// black, empty text included, and not those whose text really says black.
std::size_t UnreadableColours(const std::vector<FileStep>& fileSteps)
{
    std::size_t count = 0;
    for (const FileStep& fileStep : fileSteps) {
        if (!ReadColourText(fileStep.colour)) {
            ++count;
        }
    }
    return count;
}
