#include "app/app.h"

#include <cstdlib>

#include "app/main_frame.h"

bool App::OnInit()
{
    // The command line is deliberately not parsed: the editor takes no arguments.
    MainFrame* frame = new MainFrame();
    frame->Show(true);
    SetTopWindow(frame);
    return true;
}

void PreferX11Backend()
{
    // setenv with overwrite 0 keeps a GDK_BACKEND the user has set. X11
    // first, any other backend where there is none (no XWayland).
    setenv("GDK_BACKEND", "x11,*", 0);
}
