// The backend of the Linux program.
#include "LinuxBackend.h"
#include "capture/v4l2/V4l2Backend.h"
#ifdef ORVANE_WITH_PIPEWIRE
#include "capture/pipewire/PwBackend.h"
#endif

#include <cstdlib>

namespace capture {

Backend& PlatformBackend()
{
    // Built once, on the first call, from the environment as it is then; later changes to the
    // variable are not seen.
    static linux_backend::LinuxBackend backend = [] {
        const auto way = linux_backend::CameraWayOf(std::getenv("ORVANE_CAMERA_BACKEND"));
        std::unique_ptr<Backend> pipeWire;
#ifdef ORVANE_WITH_PIPEWIRE
        // A forced V4L2 way never creates the PipeWire backend.
        if (way != linux_backend::CameraWay::V4l2)
            pipeWire = std::make_unique<pipewire::PwBackend>();
#endif
        return linux_backend::LinuxBackend(way, std::make_unique<v4l2::V4l2Backend>(),
                                           std::move(pipeWire));
    }();
    return backend;
}

}  // namespace capture
