// What the backends read off a configuration that names a device to list or
// open: the source type, and the device's link.
#pragma once

#include "capture/Capture.h"

#include <string>

namespace capture {

// kInvalidArg unless the configuration asks for video capture devices.
HResult CheckVideoCaptureSource(Attributes& config);

// The symbolic link the configuration holds; its own code when it holds none
// or one longer than any device link.
HResult ReadSymbolicLink(Attributes& config, std::u16string* link);

}  // namespace capture
