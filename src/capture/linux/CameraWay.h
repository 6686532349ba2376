// Which way the Linux program reaches its cameras, decided in this one place:
// through the PipeWire media server, or straight from the V4L2 device nodes.
#pragma once

#include <cstddef>
#include <string_view>

namespace capture::linux_backend {

enum class CameraWay {
    Automatic,  // PipeWire's cameras when its daemon lists any; V4L2's otherwise
    V4l2,
    PipeWire,
};

// The user's choice from ORVANE_CAMERA_BACKEND ("v4l2" or "pipewire"; unset
// or anything else: automatic).
CameraWay CameraWayOf(const char* setting);

// Whether a listing comes from PipeWire. Never from both: a USB camera would
// appear twice, once each way.
bool ListFromPipeWire(CameraWay way, bool daemonAnswers, std::size_t pipeWireCameras);

// A camera link names a device node (V4L2) or a PipeWire node.
bool IsDeviceNodeLink(std::u16string_view link);

}  // namespace capture::linux_backend
