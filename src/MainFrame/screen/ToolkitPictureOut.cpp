// Toolkits whose own paint already puts the picture straight into the
// window (Windows' GDI) need no other way.
#include "PictureOut.h"

std::unique_ptr<PictureOut> MakePictureOut(wxWindow& /*panel*/, std::function<void()> /*again*/)
{
    return nullptr;
}
