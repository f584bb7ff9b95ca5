/*
 * Replays a list of colour steps into the main window through the test driver, finishing the
 * normal sequence before the switched one.
 */
#include "desktop/document.h"

#include <wx/bmpbuttn.h>
#include <wx/colour.h>

#include "driver/access.h"
#include "driver/driver.h"
#include "editor/step_time.h"

namespace desktop {

void EnterDocument(MainFrame* frame, const DocumentSteps& document)
{
    auto enter = [frame](const std::vector<ColorStep>& steps, wxBitmapButton* add,
                         std::vector<ColorPanel*> (*rows)(MainFrame*)) {
        // The rows are listed again after the click, because back() has to be the row that this
        // click added.
        for (const ColorStep& step : steps) {
            driver::Click(add);
            driver::SetRow(rows(frame).back(), wxString::FromUTF8(FormatStepTime(step.timeMs)), step.fade,
                           wxColour(step.red, step.green, step.blue));
        }
    };
    enter(document.normal, driver::FrameAccess::AddNormal(frame), driver::NormalRows);
    enter(document.switched, driver::FrameAccess::AddSwitched(frame), driver::SwitchedRows);
    driver::Pump();
}

}  // namespace desktop
