/*
 * Serves the source reader calls for one shared CaptureDevice. Native types come from the device's
 * enumerated modes in their order, the current type from its format, and each sample from the
 * newest frame the device lends. Every call checks that the device is usable and that the stream
 * number is valid. When a frame-ready callback has been registered, each ReadSample re-arms the
 * device's watch, and the destructor clears the callback.
 */
#include "V4l2Reader.h"

#include "V4l2Sample.h"
#include "capture/AttributeStore.h"

namespace capture::v4l2 {

namespace {

// The device has one stream: the first video stream.
HResult CheckStream(std::uint32_t stream)
{
    // Both 0 and kFirstVideoStream name the one stream.
    return stream == kFirstVideoStream || stream == 0 ? kOk : kInvalidArg;
}

}  // namespace

HResult V4l2Reader::GetNativeMediaType(std::uint32_t stream, std::uint32_t index,
                                       std::unique_ptr<MediaType>* type)
{
    if (type == nullptr) return kNullPointer;
    type->reset();
    if (HResult hr = device_->Usable(); Failed(hr)) return hr;
    if (HResult hr = CheckStream(stream); Failed(hr)) return hr;
    std::shared_ptr<const std::vector<DeviceMode>> modes;
    if (HResult hr = device_->Modes(&modes); Failed(hr)) return hr;
    // An index past the mode list ends the enumeration; with 12 modes, index 12 gives
    // kNoMoreTypes.
    if (index >= modes->size()) return kNoMoreTypes;
    auto described = std::make_unique<AttributeStore>();
    // Each native type describes one DeviceMode: its pixel format, size and interval.
    DescribeMode((*modes)[index], described.get());
    *type = std::move(described);
    return kOk;
}

HResult V4l2Reader::SetCurrentMediaType(std::uint32_t stream, MediaType* type)
{
    if (HResult hr = device_->Usable(); Failed(hr)) return hr;
    if (HResult hr = CheckStream(stream); Failed(hr)) return hr;
    if (type == nullptr) return kNullPointer;
    std::shared_ptr<const std::vector<DeviceMode>> modes;
    if (HResult hr = device_->Modes(&modes); Failed(hr)) return hr;
    CurrentFormat current;
    if (HResult hr = device_->Format(&current); Failed(hr)) return hr;
    const auto chosen = FindRequestedMode(*modes, ReadModeRequest(*type), current.interval);
    // Refused before anything changes: the current type stays.
    if (!chosen) return kInvalidMediaType;
    // The chosen mode is set exactly as the device enumerated it.
    return device_->SetMode((*modes)[*chosen]);
}

HResult V4l2Reader::GetCurrentMediaType(std::uint32_t stream, std::unique_ptr<MediaType>* type)
{
    if (type == nullptr) return kNullPointer;
    type->reset();
    if (HResult hr = device_->Usable(); Failed(hr)) return hr;
    if (HResult hr = CheckStream(stream); Failed(hr)) return hr;
    CurrentFormat current;
    if (HResult hr = device_->Format(&current); Failed(hr)) return hr;
    auto described = std::make_unique<AttributeStore>();
    DescribeFormat(current, described.get());
    *type = std::move(described);
    return kOk;
}

V4l2Reader::~V4l2Reader()
{
    // Cleared only when registering succeeded.
    if (told_) device_->WatchFrames(nullptr);
}

bool V4l2Reader::TellFramesReady(std::function<void()> ready)
{
    // told_ records whether the device accepted the watch; ReadSample and the destructor act on
    // it.
    told_ = device_->WatchFrames(std::move(ready));
    return told_;
}

HResult V4l2Reader::ReadSample(std::uint32_t stream, std::uint32_t controlFlags,
                               std::uint32_t* actualStream, std::uint32_t* streamFlags,
                               std::int64_t* timestamp, std::unique_ptr<Sample>* sample)
{
    const HResult hr =
        ReadNewest(stream, controlFlags, actualStream, streamFlags, timestamp, sample);
    // Whatever came of it, the device is watched again from here.
    if (told_) device_->WatchAgain();
    return hr;
}

HResult V4l2Reader::ReadNewest(std::uint32_t stream, std::uint32_t /*controlFlags*/,
                               std::uint32_t* actualStream, std::uint32_t* streamFlags,
                               std::int64_t* timestamp, std::unique_ptr<Sample>* sample)
{
    // actualStream and timestamp may be null, but streamFlags and sample may not.
    if (sample == nullptr || streamFlags == nullptr) return kNullPointer;
    sample->reset();
    *streamFlags = 0;
    if (HResult hr = device_->Usable(); Failed(hr)) return hr;
    if (HResult hr = CheckStream(stream); Failed(hr)) return hr;
    // The device's one stream is reported as 0.
    if (actualStream != nullptr) *actualStream = 0;

    std::optional<LentFrame> frame;
    if (HResult hr = device_->ReadNewest(&frame); Failed(hr)) return hr;
    if (!frame) {
        *streamFlags = kStreamFlagStreamTick;
        return kOk;
    }
    if (timestamp != nullptr) *timestamp = frame->timestamp;
    *sample = std::make_unique<V4l2Sample>(std::make_shared<FrameLease>(device_, *frame));
    return kOk;
}

}  // namespace capture::v4l2
