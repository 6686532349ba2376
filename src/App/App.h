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

// The programs' main: sets the toolkit up as a release build and runs the
// application until its window is gone; returns the exit code.
int RunOrvaneCamera(int argc, char** argv);
