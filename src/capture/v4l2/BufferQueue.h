// The streaming buffers of one device: requested, mapped, queued and streamed
// on by Start, and streamed off, unmapped and freed (in that order) when the
// queue is destroyed.
#pragma once

#include "DeviceFile.h"
#include "Mapping.h"
#include "ReadyFrames.h"

#include <linux/videodev2.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace capture::v4l2 {

// The one buffer type of the device: single-planar capture.
inline constexpr std::uint32_t kCaptureType = V4L2_BUF_TYPE_VIDEO_CAPTURE;

class BufferQueue final : public ReadyBuffers {
public:
    // Returns the error number; on failure nothing stays allocated.
    static int Start(const DeviceFile& file, std::uint32_t count,
                     std::unique_ptr<BufferQueue>* queue);
    ~BufferQueue() override;
    BufferQueue(const BufferQueue&) = delete;
    BufferQueue& operator=(const BufferQueue&) = delete;

    // EAGAIN when no filled buffer is waiting.
    int Dequeue(v4l2_buffer* buffer) const override;
    int Queue(std::uint32_t index) const override;

    std::uint32_t Count() const override { return static_cast<std::uint32_t>(mappings_.size()); }
    const Mapping& BufferMapping(std::uint32_t index) const { return *mappings_[index]; }

private:
    explicit BufferQueue(const DeviceFile& file) : file_(file) {}

    const DeviceFile& file_;  // outlived by its owner's device
    std::vector<std::unique_ptr<Mapping>> mappings_;
    bool requested_ = false;
    bool streaming_ = false;
};

}  // namespace capture::v4l2
