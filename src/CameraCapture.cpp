#include "CameraCapture.h"

using namespace capture;

CameraCapture::CameraCapture(capture::Backend& backend) : backend(backend)
{
    const HResult com = backend.InitializeCom();
    // A thread that already has a single-threaded apartment (the GUI thread) is fine.
    const bool comReady = Succeeded(com) || com == kChangedMode;
    if (!comReady || Failed(backend.Startup())) {
        lastError = u"Media Foundation could not be initialized. "
                    u"The Windows Media Feature Pack may be missing.";
    }
}

CameraCapture::~CameraCapture()
{
    Close();
    modeCache.clear();
    backend.Shutdown();  // also when start-up failed
}

void CameraCapture::Close()
{
    reader.reset();
    source.reset();  // shuts the source down before releasing it
    ResetFormat();
}

void CameraCapture::ResetFormat()
{
    lastFrame = wxBitmap();
    width = 0;
    height = 0;
    stride = 0;
    subtype = kGuidNull;
}
