// The device's own controls over the two property interfaces a capture
// device's media source offers: the video processing amplifier (the picture)
// and the camera control (the optics and the sensor).
#pragma once

#include "capture/Capture.h"

#include <unknwn.h>

#include <memory>

namespace capture::mf {

// Control ids: the interface in bits 16 and up (1 the amplifier, 2 the camera
// control), the property's number in bits 8-15 and in bits 0-7 whether it is
// the value (0) or the auto switch (1) of that property, so that a get or set
// goes straight to its call without listing again.
inline constexpr std::uint32_t kProcAmpControls = 1;
inline constexpr std::uint32_t kCameraControls = 2;

constexpr std::uint32_t ControlId(std::uint32_t face, std::uint32_t property, bool autoSwitch)
{
    return face << 16 | property << 8 | (autoSwitch ? 1u : 0u);
}

// Asks device for both interfaces and keeps its own references to those it
// has, so the controls outlive the source. Fails with the amplifier query's
// code (kNoInterface) and no object when the device has neither.
HResult CreateCameraControls(IUnknown* device, std::unique_ptr<CameraControls>* controls);

}  // namespace capture::mf
