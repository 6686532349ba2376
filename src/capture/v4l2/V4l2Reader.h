// The synchronous reader of one open device.
#pragma once

#include "CaptureDevice.h"
#include "capture/Capture.h"

#include <memory>

namespace capture::v4l2 {

// Holds only the shared device and whether a frame watch is registered. Copying is deleted so that
// exactly one reader clears the watch it set.
class V4l2Reader : public SourceReader {
public:
    explicit V4l2Reader(std::shared_ptr<CaptureDevice> device) : device_(std::move(device)) {}
    ~V4l2Reader() override;
    V4l2Reader(const V4l2Reader&) = delete;
    V4l2Reader& operator=(const V4l2Reader&) = delete;

    HResult GetNativeMediaType(std::uint32_t stream, std::uint32_t index,
                               std::unique_ptr<MediaType>* type) override;
    HResult SetCurrentMediaType(std::uint32_t stream, MediaType* type) override;
    HResult GetCurrentMediaType(std::uint32_t stream, std::unique_ptr<MediaType>* type) override;
    HResult ReadSample(std::uint32_t stream, std::uint32_t controlFlags,
                       std::uint32_t* actualStream, std::uint32_t* streamFlags,
                       std::int64_t* timestamp, std::unique_ptr<Sample>* sample) override;
    // Told from a thread that waits on the device, once per read at most.
    bool TellFramesReady(std::function<void()> ready) override;

private:
    // Does the work of ReadSample, which wraps it so that the watch is re-armed on every return
    // path.
    HResult ReadNewest(std::uint32_t stream, std::uint32_t controlFlags,
                       std::uint32_t* actualStream, std::uint32_t* streamFlags,
                       std::int64_t* timestamp, std::unique_ptr<Sample>* sample);

    std::shared_ptr<CaptureDevice> device_;
    // Set from the device's answer in TellFramesReady; false until then.
    bool told_ = false;
};

}  // namespace capture::v4l2
