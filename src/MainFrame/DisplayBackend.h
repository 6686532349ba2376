// Always-on-top windows and moving a window by the program itself work only
// through X11, not through a Wayland compositor.
#pragma once

#include <string>

// The GDK backend to force for the given environment, or "" to leave GDK's own
// choice: "x11" in a Wayland session with an X server (XWayland) available,
// unless the user chose a backend.
std::string ForcedGdkBackend(const char* waylandDisplay, const char* sessionType,
                             const char* gdkBackend, const char* x11Display);

// Applies ForcedGdkBackend to this process's environment; call before the
// toolkit starts.
void UseX11UnderWayland();
