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
// chose a GDK backend himself, prefer X11 (XWayland there), but start on
// whatever there is when X11 is missing; Program then explains.
void PreferX11Backend();
