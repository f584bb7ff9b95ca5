#pragma once
// What the time field takes from the keyboard.

#include <wx/validate.h>

class wxKeyEvent;

// Typed characters: only those of a time (IsStepTimeCharacter), and at most
// maxTypedLength of them in the field; a refused key rings the bell. Shift
// is part of typing ("E", and every digit on some layouts); keys with Ctrl,
// Alt or Meta are commands (the menus' mnemonics, the field's own copy and
// paste) and go on untouched, as do the control keys. Text that arrives
// otherwise (pasted, set by the program) is not limited.
class TimeFieldValidator : public wxValidator {
public:
    explicit TimeFieldValidator(int maxTypedLength);
    TimeFieldValidator(const TimeFieldValidator& other);

    wxObject* Clone() const override { return new TimeFieldValidator(*this); }
    // The field's text is read where it is used: nothing to carry to or
    // from a variable, nothing to refuse when a dialog closes.
    bool TransferToWindow() override { return true; }
    bool TransferFromWindow() override { return true; }
    bool Validate(wxWindow* /*parent*/) override { return true; }

private:
    void OnChar(wxKeyEvent& event);

    int m_maxTypedLength;
};
