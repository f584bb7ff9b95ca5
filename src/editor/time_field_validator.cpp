/*
 * Filters key presses in a text field by skipping the event for keys it lets through and
 * swallowing the rest, with a bell unless validators are silenced.
 */
#include "editor/time_field_validator.h"

#include <wx/event.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "editor/step_time.h"

TimeFieldValidator::TimeFieldValidator(int maxTypedLength) : m_maxTypedLength(maxTypedLength)
{
    Bind(wxEVT_CHAR, &TimeFieldValidator::OnChar, this);
}

TimeFieldValidator::TimeFieldValidator(const TimeFieldValidator& other)
    : wxValidator(other), m_maxTypedLength(other.m_maxTypedLength)
{
    // Event bindings are not copied with the base class, so without this a clone would filter
    // nothing.
    Bind(wxEVT_CHAR, &TimeFieldValidator::OnChar, this);
}

void TimeFieldValidator::OnChar(wxKeyEvent& event)
{
    const wxChar typed = event.GetUnicodeKey();
    const bool command = event.HasModifiers() || event.MetaDown();
    if (command || typed == WXK_NONE || typed < WXK_SPACE || typed == WXK_DELETE) {
        event.Skip();
        return;
    }
    bool refused = !IsStepTimeCharacter(char32_t(typed));
    if (!refused) {
        if (const wxTextCtrl* field = wxDynamicCast(GetWindow(), wxTextCtrl)) {
            // Typing replaces the selection: count what stays.
            long from = 0;
            long to = 0;
            field->GetSelection(&from, &to);
            // With a limit of 8, a full field with 2 characters selected counts 6, so the key is
            // accepted and replaces them.
            refused = long(field->GetValue().length()) - (to - from) >= m_maxTypedLength;
        }
    }
    if (!refused) {
        event.Skip();
    } else if (!IsSilent()) {
        wxBell();
    }
    // A refused key is not skipped: the field never sees it.
}
