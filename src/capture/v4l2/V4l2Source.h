// A media source: one open capture device. Releasing it shuts it down, so the
// readers and samples still holding the device see kShutdown.
#pragma once

#include "CaptureDevice.h"
#include "V4l2Controls.h"
#include "capture/Capture.h"

#include <memory>

namespace capture::v4l2 {

class V4l2Source : public MediaSource {
public:
    explicit V4l2Source(std::shared_ptr<CaptureDevice> device) : device_(std::move(device)) {}
    ~V4l2Source() override { device_->Shutdown(); }
    V4l2Source(const V4l2Source&) = delete;
    V4l2Source& operator=(const V4l2Source&) = delete;

    HResult Shutdown() override { return device_->Shutdown(); }
    // The controls share the device and so stay safe to call after a shutdown.
    HResult GetControls(std::unique_ptr<CameraControls>* controls) override
    {
        if (controls == nullptr) return kNullPointer;
        controls->reset();
        if (HResult hr = device_->Usable(); Failed(hr)) return hr;
        *controls = std::make_unique<V4l2Controls>(device_);
        return kOk;
    }
    const std::shared_ptr<CaptureDevice>& Device() const { return device_; }

private:
    std::shared_ptr<CaptureDevice> device_;
};

}  // namespace capture::v4l2
