// The screen's pixels as the X server shows them: what a person sees,
// whatever the toolkit's scale.
#pragma once

#include <wx/gdicmn.h>
#include <wx/image.h>

// The pixels of rect (X server pixels, from the top-left of the screen);
// an invalid image when the server cannot be reached or rect is off screen.
wxImage GrabScreen(const wxRect& rect);

// All of the screen.
wxImage GrabWholeScreen();

class wxWindow;

// The window's pixels on screen: its rectangle in the toolkit's units times
// its scale.
wxImage GrabWindow(const wxWindow& window);
