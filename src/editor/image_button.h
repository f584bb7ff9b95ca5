#pragma once

#include <wx/bmpbuttn.h>

// A 25 x 25 image button (add, move, delete) showing a 16 x 16 XPM image,
// with `name` as its tooltip and the name a screen reader says: the image
// alone says nothing to either. GTK 3 themes pad a button by several pixels
// on each side, which would clip the image to its middle columns; the
// padding is dropped so all of it shows.
wxBitmapButton* MakeImageButton(wxWindow* parent, const char* const* xpm, const wxString& name);
