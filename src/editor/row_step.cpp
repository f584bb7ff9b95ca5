/*
 * Turns file steps into the values their rows would give back, without building controls. Time
 * takes the same text round trip as the time field, and one colour reader serves both the
 * conversion and the count of unreadable colours, so the two agree.
 */
#include "editor/row_step.h"

#include <string>

#include <wx/colour.h>
#include <wx/string.h>

#include "editor/step_time.h"
#include "project/project_file.h"

namespace {

// The colour as the toolkit reads the text; invalid when it reads none.
wxColour ReadColour(const std::string& text)
{
    wxColour colour;
    colour.Set(wxString::FromUTF8(text));
    return colour;
}

}  // namespace

ColorStep RowStepFromFile(const FileStep& fileStep)
{
    ColorStep step;
    // For example, 8388607 ms becomes "8388.607" and reads back as 8388607.
    step.timeMs = ParseStepTime(FormatStepTime(fileStep.timeMs));
    step.fade = fileStep.fade;
    const wxColour colour = ReadColour(fileStep.colour);
    // An invalid colour has no components to read; the step then keeps its default zeros, which
    // are black.
    if (colour.IsOk()) {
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

std::size_t UnreadableColours(const std::vector<FileStep>& fileSteps)
{
    std::size_t count = 0;
    for (const FileStep& fileStep : fileSteps) {
        if (!ReadColour(fileStep.colour).IsOk()) {
            ++count;
        }
    }
    return count;
}
