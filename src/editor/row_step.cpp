#include "editor/row_step.h"

#include <wx/colour.h>
#include <wx/string.h>

#include "editor/step_time.h"
#include "project/project_file.h"

ColorStep RowStepFromFile(const FileStep& fileStep)
{
    ColorStep step;
    step.timeMs = ParseStepTime(FormatStepTime(fileStep.timeMs));
    step.fade = fileStep.fade;
    wxColour colour;
    if (colour.Set(wxString::FromUTF8(fileStep.colour))) {
        step.red = colour.Red();
        step.green = colour.Green();
        step.blue = colour.Blue();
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
