// A frame a backend lends out: the sample and its one media buffer share the
// lease, and the frame goes back to its device when the last of them is
// released. Device provides Access(frame, data, capacity), which fails once
// the device is shut down, and GiveBack(frame); Frame carries bytesUsed.
#pragma once

#include "capture/Capture.h"

#include <algorithm>
#include <memory>

namespace capture {

template <class Device, class Frame>
class FrameLease {
public:
    FrameLease(std::shared_ptr<Device> device, const Frame& frame)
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
    std::shared_ptr<Device> device_;
    Frame frame_;
};

template <class Lease>
class LeasedBuffer : public MediaBuffer {
public:
    explicit LeasedBuffer(std::shared_ptr<Lease> lease) : lease_(std::move(lease)) {}
    // The pointer is valid until Unlock, and never past the device's shutdown.
    HResult Lock(std::uint8_t** data, std::uint32_t* maxLength, std::uint32_t* currentLength) override
    {
        if (data == nullptr) return kNullPointer;
        *data = nullptr;
        std::uint8_t* bytes = nullptr;
        std::uint32_t capacity = 0;
        if (const HResult hr = lease_->Access(&bytes, &capacity); Failed(hr)) return hr;
        ++locks_;
        *data = bytes;
        if (maxLength != nullptr) *maxLength = capacity;
        if (currentLength != nullptr) *currentLength = std::min(lease_->BytesUsed(), capacity);
        return kOk;
    }
    HResult Unlock() override
    {
        if (locks_ == 0) return kInvalidRequest;
        --locks_;
        return kOk;
    }

private:
    std::shared_ptr<Lease> lease_;
    std::uint32_t locks_ = 0;
};

template <class Lease>
class LeasedSample : public Sample {
public:
    explicit LeasedSample(std::shared_ptr<Lease> lease) : lease_(std::move(lease)) {}
    HResult GetBufferByIndex(std::uint32_t index, std::unique_ptr<MediaBuffer>* buffer) override
    {
        if (buffer == nullptr) return kNullPointer;
        buffer->reset();
        if (index != 0) return kInvalidArg;
        *buffer = std::make_unique<LeasedBuffer<Lease>>(lease_);
        return kOk;
    }

private:
    std::shared_ptr<Lease> lease_;
};

}  // namespace capture
