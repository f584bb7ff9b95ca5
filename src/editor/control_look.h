#pragma once
// What a control tells the user besides its place in the layout: the name a
// screen reader says (GTK hands it on through ATK) and its tooltip, and the
// toolkit's error mark.

#include <wx/string.h>

class wxWindow;

// The same words as the tooltip and as the accessible name.
void NameControl(wxWindow* control, const wxString& name);
// The accessible name alone, for a control whose tooltip says other things.
void SetAccessibleName(wxWindow* control, const wxString& name);

// The theme's error style on the control (GTK's "error" style class) with a
// tint of the theme's error colour over its own background, so the mark
// shows in light and dark themes alike; false takes it off.
void MarkError(wxWindow* control, bool error);
