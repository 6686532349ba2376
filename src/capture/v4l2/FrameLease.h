// A lent frame buffer, given back to the driver when the last sample or media
// buffer holding it is released.
#pragma once

#include "CaptureDevice.h"

#include <memory>

namespace capture::v4l2 {

class FrameLease {
public:
    FrameLease(std::shared_ptr<CaptureDevice> device, const LentFrame& frame)
        : device_(std::move(device)), frame_(frame)
    {
    }
    ~FrameLease() { device_->GiveBack(frame_); }
    FrameLease(const FrameLease&) = delete;
    FrameLease& operator=(const FrameLease&) = delete;

    HResult Access(std::uint8_t** data, std::uint32_t* capacity) const
    {
        return device_->Access(frame_, data, capacity);
    }
    std::uint32_t BytesUsed() const { return frame_.bytesUsed; }

private:
    std::shared_ptr<CaptureDevice> device_;
    LentFrame frame_;
};

}  // namespace capture::v4l2
