// Which way the Linux program reaches its cameras, decided in this one place:
// through the PipeWire media server, or straight from the V4L2 device nodes.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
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

// Where the automatic way's listings come from (never from both: a USB camera
// would appear twice, once each way), kept to once chosen and switched only
// for a reason that lasts. PipeWire is chosen when its daemon lists cameras,
// and then kept while the daemon answers (after a restart it lists none until
// its session manager has made the nodes again: opening the device node
// meanwhile would take the camera from every other program) and for
// kDaemonAway after it stopped answering. V4L2 is chosen otherwise, and kept
// while it lists cameras (a camera lost there is found again there). Nothing
// is chosen while a daemon is still starting (one started on demand takes a
// while): its cameras are waited for.
class AutomaticChoice {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kDaemonAway{10};

    enum class Way { PipeWire, V4l2 };
    enum class Daemon { Answers, Starting, Away };
    // The way of a listing made at now, none while it is to be waited for:
    // what PipeWire's listing gave, and v4l2Cameras to count V4L2's (asked
    // only when needed).
    std::optional<Way> Choose(Clock::time_point now, Daemon daemon, std::size_t pipeWireCameras,
                              const std::function<std::size_t()>& v4l2Cameras);

private:
    std::optional<Way> kept_;
    std::optional<Clock::time_point> awaySince_;  // the daemon kept to stopped answering
};

// A camera link names a device node (V4L2) or a PipeWire node.
bool IsDeviceNodeLink(std::u16string_view link);

}  // namespace capture::linux_backend
