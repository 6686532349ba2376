// Finding a camera that went away again: which listed device is the same
// camera, and how often to look.
#pragma once

#include "CameraCapture.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

// The listed device that is the camera lost, if any. A device at the same
// bus position with the same name is, even under another link: a Linux node
// number often changes when a camera is plugged in again. Failing that, the
// device with the same link is, unless its name or bus info (when both sides
// know it) says it is another camera that took the link. Among several at the
// same bus position with the same name, the one with the same link wins.
std::optional<std::size_t> FindSameCamera(const CameraDevice& lost,
                                          const std::vector<CameraDevice>& listed);

// Paces the looks for a lost camera: the first look is due at once, the next
// ones an interval after the previous one, or a longer pause after a look
// whose camera was there but did not open (opening can take a while, and the
// frame timer must not wait on it every second).
class LookPacing {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::seconds kInterval{1};
    static constexpr std::chrono::seconds kAfterFailedOpen{5};

    // True when a look is due now; the look is then counted as made.
    bool Due(Clock::time_point now);
    // The next look waits kAfterFailedOpen from now.
    void OpenFailed(Clock::time_point now);
    // Starts afresh: the next look is due at once.
    void Reset();

private:
    std::optional<Clock::time_point> next;
};
