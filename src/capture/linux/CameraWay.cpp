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

AutomaticChoice::Way AutomaticChoice::Choose(Clock::time_point now, bool pipeWireAnswers,
                                             std::size_t pipeWireCameras,
                                             const std::function<std::size_t()>& v4l2Cameras)
{
    const bool pipeWireHas = pipeWireAnswers && pipeWireCameras > 0;
    if (kept_ == Way::PipeWire) {
        if (pipeWireAnswers) {
            awaySince_.reset();
            return Way::PipeWire;
        }
        if (!awaySince_) awaySince_ = now;
        if (now - *awaySince_ < kDaemonAway) return Way::PipeWire;
        kept_.reset();
        awaySince_.reset();
    } else if (kept_ == Way::V4l2) {
        if (!pipeWireHas || v4l2Cameras() > 0) return Way::V4l2;
        kept_.reset();
    }
    if (pipeWireHas) {
        kept_ = Way::PipeWire;
        return Way::PipeWire;
    }
    if (v4l2Cameras() > 0) kept_ = Way::V4l2;
    return Way::V4l2;
}

bool IsDeviceNodeLink(std::u16string_view link)
{
    return !link.empty() && link.front() == u'/';
}

}  // namespace capture::linux_backend
