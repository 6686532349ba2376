#include "App.h"

#include "DisplayBackend.h"
#include "MainFrame.h"

#include <wx/log.h>

wxIMPLEMENT_APP_NO_MAIN(OrvaneCameraApp);

bool OrvaneCameraApp::OnInit()
{
    auto* frame = new MainFrame();
    frame->Show();
    return true;
}

int RunOrvaneCamera(int argc, char** argv)
{
    UseX11UnderWayland();
    // As a release build: no assertion reports, informational log level.
    wxSetAssertHandler(nullptr);
    wxLog::SetLogLevel(wxLOG_Info);
    return wxEntry(argc, argv);
}
