#include <csignal>

#include <wx/app.h>

#include "app/app.h"

wxIMPLEMENT_APP_NO_MAIN(App);

int main(int argc, char** argv)
{
    PreferX11Backend();
    // Past a file-size limit a write should fail (and Save report it) rather
    // than kill the editor with its document.
    std::signal(SIGXFSZ, SIG_IGN);
    return wxEntry(argc, argv);
}
