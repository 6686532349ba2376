// The controls of one open device. It shares the device with its source, so
// it outlives a shutdown safely: every call then fails with kShutdown.
#pragma once

#include "CaptureDevice.h"
#include "ControlRules.h"
#include "capture/Capture.h"

#include <linux/videodev2.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace capture::v4l2 {

class V4l2Controls : public CameraControls {
public:
    explicit V4l2Controls(std::shared_ptr<CaptureDevice> device) : device_(std::move(device)) {}

    HResult ListControls(std::vector<ControlInfo>* controls) override;
    // One query per id and one reading of the values, where a listing asks
    // for every control and menu entry again (a USB transfer each, on a webcam).
    HResult ReadStates(const std::vector<std::uint32_t>& ids,
                       std::vector<ControlState>* states) override;
    HResult GetControl(std::uint32_t id, std::int64_t* value) override;
    HResult SetControl(std::uint32_t id, std::int64_t value) override;

private:
    // Every control the program shows, with its menu, in the driver's order.
    HResult Walk(std::vector<ListedControl>* listed);
    HResult Query(v4l2_query_ext_ctrl* query, int* error);
    // The driver's type of a control the program lists; kInvalidArg for any
    // other id.
    HResult TypeOf(std::uint32_t id, std::uint32_t* type);
    HResult ExtControls(unsigned long request, v4l2_ext_control* controls, std::uint32_t count);

    std::shared_ptr<CaptureDevice> device_;
    std::mutex typesMutex_;
    // Which field a value travels in depends on the type: remembered from the
    // last listing, or asked for once per id.
    std::unordered_map<std::uint32_t, std::uint32_t> types_;
};

}  // namespace capture::v4l2
