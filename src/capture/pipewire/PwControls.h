// The camera's own settings through the node's PropInfo and Props parameters.
#pragma once

#include "PodControls.h"
#include "PwCamera.h"
#include "capture/Capture.h"

#include <map>
#include <memory>
#include <mutex>

namespace capture::pipewire {

class PwControls : public CameraControls {
public:
    explicit PwControls(std::shared_ptr<PwCamera> camera) : camera_(std::move(camera)) {}

    HResult ListControls(std::vector<ControlInfo>* controls) override;
    // One reading of the node's values, without describing the controls again.
    HResult ReadStates(const std::vector<std::uint32_t>& ids,
                       std::vector<ControlState>* states) override;
    HResult GetControl(std::uint32_t id, std::int64_t* value) override;
    HResult SetControl(std::uint32_t id, std::int64_t value) override;

private:
    HResult Known(std::uint32_t id, PodControl* control);
    // The values now, over what the controls hold.
    HResult ReadValues(std::vector<PodControl>* controls);

    std::shared_ptr<PwCamera> camera_;
    std::mutex mutex_;
    // As last listed: what type a value of each control travels in.
    std::map<std::uint32_t, PodControl> listed_;
};

}  // namespace capture::pipewire
