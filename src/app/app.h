#pragma once

#include <wx/app.h>

// The application object: builds and shows the one main window.
class App : public wxApp {
public:
    bool OnInit() override;
};

// Before the toolkit starts: on a Wayland session GTK lets no client place
// its window and wx cannot draw outside a paint event, both of which the
// editor needs (geometry restore, the programmer's flips). Unless the user
// chose a GDK backend himself, run on X11 (XWayland there).
void PreferX11Backend();
