/*
 * Turns the user's setting into a camera way and keeps the automatic way's choice between
 * listings. Choose first tests whether the kept way still holds, and picks afresh only when it was
 * dropped or none was kept.
 */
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

std::optional<AutomaticChoice::Way>
AutomaticChoice::Choose(Clock::time_point now, Daemon daemon, std::size_t pipeWireCameras,
                        const std::function<std::size_t()>& v4l2Cameras)
{
    const bool pipeWireHas = daemon == Daemon::Answers && pipeWireCameras > 0;
    if (kept_ == Way::PipeWire) {
        // A daemon starting again is no reason to leave it.
        if (daemon != Daemon::Away) {
            awaySince_.reset();
            return Way::PipeWire;
        }
        if (!awaySince_) awaySince_ = now;
        // For example, if the daemon went away at t, at t+4s 4s < 10s keeps PipeWire; from t+10s
        // the choice is dropped.
        if (now - *awaySince_ < kDaemonAway) return Way::PipeWire;
        kept_.reset();
        awaySince_.reset();
    } else if (kept_ == Way::V4l2) {
        if (!pipeWireHas || v4l2Cameras() > 0) return Way::V4l2;
        kept_.reset();
    }
    if (daemon == Daemon::Starting) return std::nullopt;
    if (pipeWireHas) {
        kept_ = Way::PipeWire;
        return Way::PipeWire;
    }
    // V4L2 is returned even with no cameras but kept only when it lists some, so an empty listing
    // is decided again next time.
    if (v4l2Cameras() > 0) kept_ = Way::V4l2;
    return Way::V4l2;
}

bool IsDeviceNodeLink(std::u16string_view link)
{
    return !link.empty() && link.front() == u'/';
}

}  // namespace capture::linux_backend
