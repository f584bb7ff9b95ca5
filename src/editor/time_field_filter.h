#pragma once
// What the time field takes from the user, and how the program sets it.

class wxString;
class wxTextCtrl;

// Holds every text that arrives in the field to the time field's rules
// (TimeFieldInsertion), however it comes: typed, composed from a dead key,
// committed by an input method, pasted, dropped or middle-clicked. GTK hands
// each such text to the field's "insert-text" signal; the filter refuses or
// cuts it there and rings the bell. Key presses themselves are not looked
// at, so Alt with a letter still reaches the menus.
void FilterTimeField(wxTextCtrl* field, int maxLength);

// Sets the field's text as the program does (a step read from a file, a new
// step): whole, past the filter, with the text-changed event.
void SetTimeFieldText(wxTextCtrl* field, const wxString& text);
