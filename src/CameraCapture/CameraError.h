// The wording of camera failures that carry a result code.
#pragma once

#include "capture/Capture.h"

#include <cstdint>
#include <string>

// "<label> failed (0xXXXXXXXX - <system description>)<hint>": the step, the code
// in eight upper-case hex digits, the system's description of the code when it
// has one (without trailing CR, LF and spaces) and a hint for the codes that
// usually mean a blocked or busy camera. A null label reads "Camera operation".
std::u16string FormatCameraError(const char16_t* label, std::uint32_t code,
                                 capture::Backend& system);

// The frames a camera sends, as a failure names them: "<format> <width>x<height>",
// the format by its four-character code (RGB32 and RGB24 by name), or "an
// unknown format".
std::u16string DescribeFrames(const capture::Guid& subtype, std::uint32_t width,
                              std::uint32_t height);
