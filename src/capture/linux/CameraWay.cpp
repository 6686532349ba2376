#include "CameraWay.h"

#include <cstring>
#include <strings.h>

namespace capture::linux_backend {

CameraWay CameraWayOf(const char* setting)
{
    if (setting == nullptr) return CameraWay::Automatic;
    if (strcasecmp(setting, "v4l2") == 0) return CameraWay::V4l2;
    if (strcasecmp(setting, "pipewire") == 0) return CameraWay::PipeWire;
    return CameraWay::Automatic;
}

bool ListFromPipeWire(CameraWay way, bool daemonAnswers, std::size_t pipeWireCameras)
{
    switch (way) {
    case CameraWay::V4l2: return false;
    case CameraWay::PipeWire: return true;
    case CameraWay::Automatic: return daemonAnswers && pipeWireCameras > 0;
    }
    return false;
}

bool IsDeviceNodeLink(std::u16string_view link)
{
    return !link.empty() && link.front() == u'/';
}

}  // namespace capture::linux_backend
