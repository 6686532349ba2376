// A captured frame handed out without a copy: the sample and its one media
// buffer share the lease on the driver's buffer.
#pragma once

#include "FrameLease.h"
#include "capture/Capture.h"

#include <memory>

namespace capture::v4l2 {

class V4l2MediaBuffer : public MediaBuffer {
public:
    explicit V4l2MediaBuffer(std::shared_ptr<FrameLease> lease) : lease_(std::move(lease)) {}
    // The pointer is valid until Unlock, and never past the source's Shutdown.
    HResult Lock(std::uint8_t** data, std::uint32_t* maxLength,
                 std::uint32_t* currentLength) override;
    HResult Unlock() override;

private:
    std::shared_ptr<FrameLease> lease_;
    std::uint32_t locks_ = 0;
};

class V4l2Sample : public Sample {
public:
    explicit V4l2Sample(std::shared_ptr<FrameLease> lease) : lease_(std::move(lease)) {}
    HResult GetBufferByIndex(std::uint32_t index, std::unique_ptr<MediaBuffer>* buffer) override;

private:
    std::shared_ptr<FrameLease> lease_;
};

}  // namespace capture::v4l2
