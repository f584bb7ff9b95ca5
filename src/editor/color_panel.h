#pragma once

#include <cstdint>
#include <string>

#include "editor/color_panel_base.h"
#include "editor/color_step.h"

class MainFrame;

// One colour step as an editable row. The step lives only in the row's
// controls; GetStep reads it from them at the moment of the call.
class ColorPanel : public ColorPanelBase {
public:
    // colour: text as project files hold it ("#RRGGBB"; the toolkit's colour
    // names and forms are read too, anything else leaves the row black).
    ColorPanel(wxWindow* parent, const std::string& colour, std::uint32_t timeMs, bool fade);

    ColorStep GetStep() const;

    // Gives the time field the keyboard focus and scrolls the row into
    // view: a new step's time is typed at once.
    void FocusTime();

protected:
    void OnMove(wxCommandEvent& event) override;
    void OnTimeChanged(wxCommandEvent& event) override;
    void OnFadeChanged(wxCommandEvent& event) override;
    void OnColorChanged(wxColourPickerEvent& event) override;
    void OnDelete(wxCommandEvent& event) override;

private:
    // The field takes text from the user up to this many characters; the
    // program's own text (a long time from a file) is shown whole.
    static constexpr int kMaxTypedLength = 7;

    // Marks the time field, with a tooltip saying why, while its text is no
    // time the controller will run as shown; the step's value stays what
    // the text reads as.
    void ShowTimeCheck();
    // The keyboard focus on one of the row's controls, the row in view.
    void FocusControl(wxWindow* control);

    // The main window, three parents up: area, panel, frame.
    MainFrame* GetMainFrame() const;
};
