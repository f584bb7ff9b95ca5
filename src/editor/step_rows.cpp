/*
 * Refuses files with more steps than kMostStepRows by returning a reason, which stays empty for
 * exactly that many or fewer.
 */
#include "editor/step_rows.h"

#include "programmer/program_image.h"

std::string TooManyStepsReason(std::size_t steps)
{
    if (steps <= kMostStepRows) {
        return std::string();
    }
    // What the empty image leaves free, divided by the bytes one step adds, rounded down.
    const std::size_t deviceSteps =
        (kDeviceMemoryBytes - ProgramImageSize(0)) / (ProgramImageSize(1) - ProgramImageSize(0));
    return "it holds " + std::to_string(steps) + " steps, and the editor opens at most " +
           std::to_string(kMostStepRows) + " (the controller holds " + std::to_string(deviceSteps) + ")";
}
