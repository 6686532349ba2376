// The application object: shows the main window and lets the toolkit's event
// loop run until that window is gone.
#pragma once

#include <wx/app.h>

class OrvaneCameraApp : public wxApp {
public:
    // Does not call the base: the command line is never parsed.
    bool OnInit() override;
};

wxDECLARE_APP(OrvaneCameraApp);
