// What the backends read off a configuration that names a device to list or
// open: the source type, and the device's link; and a text attribute of any
// length.
#pragma once

#include "capture/Capture.h"

#include <string>

namespace capture {

// kInvalidArg unless the configuration asks for video capture devices.
HResult CheckVideoCaptureSource(Attributes& config);

// The longest text read: longer than any path Windows or Linux takes.
inline constexpr std::uint32_t kMaxTextLength = 32767;

// The text of the attribute at key, in a buffer grown until it fits (up to
// kMaxTextLength); empty, with the attribute's code, when it has none, and
// kInsufficientBuffer when it is longer than that.
HResult ReadText(Attributes& attributes, Key key, std::u16string* text);

// The symbolic link the configuration holds (ReadText).
HResult ReadSymbolicLink(Attributes& config, std::u16string* link);

}  // namespace capture
