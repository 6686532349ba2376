/*
 * Turns a camera node that the session lists into the capture layer's objects, all sharing one
 * PwCamera. PwActivate keeps the node's attributes and, on activation, opens a PwSource by the
 * symbolic link it holds at that moment. PwSource hands out controls, and PwReader lists the
 * camera's modes, sets or describes its format and lends out its frames. The reader keeps the
 * format serial that GetCurrentMediaType last saw. ReadSample compares each frame's serial with
 * it, so a caller that gets kStreamFlagCurrentMediaTypeChanged should describe the current type
 * again to clear the flag.
 */
#include "PwObjects.h"

#include "PwControls.h"
#include "capture/AttributeStore.h"
#include "capture/LeasedSample.h"
#include "capture/v4l2/MediaTypes.h"
#include "capture/TextConvert.h"

namespace capture::pipewire {

namespace {

// Only the first video stream's index or 0 passes; every other index gives kInvalidArg.
HResult CheckStream(std::uint32_t stream)
{
    return stream == kFirstVideoStream || stream == 0 ? kOk : kInvalidArg;
}

using FrameLease = capture::FrameLease<PwCamera, LentFrame>;

}  // namespace

PwActivate::PwActivate(std::shared_ptr<PwSession> session, const CameraNode& node)
    : session_(std::move(session))
{
    store().SetGUID(Key::SourceType, kSourceTypeVideoCapture);
    // The name shown is the node's description, or its name when the description is empty.
    store().SetString(Key::FriendlyName,
                      Utf8ToUtf16(node.description.empty() ? node.name : node.description));
    store().SetString(Key::SymbolicLink, Utf8ToUtf16(node.link));
    // With no bus known, the attribute is left out rather than stored empty.
    if (!node.bus.empty()) store().SetString(Key::BusInfo, Utf8ToUtf16(node.bus));
}

HResult PwActivate::ActivateObject(std::unique_ptr<MediaSource>* source)
{
    if (source == nullptr) return kNullPointer;
    // Cleared first, so every failing return leaves the caller with no source.
    source->reset();
    // The link as it is now: the caller may have changed it.
    const auto* link = store().find<std::u16string>(Key::SymbolicLink);
    if (link == nullptr) return kAttributeNotFound;
    return OpenSource(session_, *link, source);
}

HResult OpenSource(const std::shared_ptr<PwSession>& session, std::u16string_view link,
                   std::unique_ptr<MediaSource>* source)
{
    source->reset();
    // An empty link is refused before the camera is opened.
    if (link.empty()) return kInvalidArg;
    std::shared_ptr<PwCamera> camera;
    if (const HResult hr = PwCamera::Open(session, Utf16ToUtf8(link), &camera); Failed(hr))
        return hr;
    *source = std::make_unique<PwSource>(std::move(camera));
    return kOk;
}

HResult PwSource::GetControls(std::unique_ptr<CameraControls>* controls)
{
    if (controls == nullptr) return kNullPointer;
    controls->reset();
    // Controls are only made over a camera that still reports itself usable.
    if (const HResult hr = camera_->Usable(); Failed(hr)) return hr;
    *controls = std::make_unique<PwControls>(camera_);
    return kOk;
}

HResult PwReader::GetNativeMediaType(std::uint32_t stream, std::uint32_t index,
                                     std::unique_ptr<MediaType>* type)
{
    if (type == nullptr) return kNullPointer;
    type->reset();
    if (const HResult hr = CheckStream(stream); Failed(hr)) return hr;
    std::shared_ptr<const std::vector<v4l2::DeviceMode>> modes;
    if (const HResult hr = camera_->Modes(&modes); Failed(hr)) return hr;
    // Indexes 0 to size-1 describe one mode each; the first index past the end ends the caller's
    // enumeration.
    if (index >= modes->size()) return kNoMoreTypes;
    auto described = std::make_unique<AttributeStore>();
    v4l2::DescribeMode((*modes)[index], described.get());
    *type = std::move(described);
    return kOk;
}

HResult PwReader::SetCurrentMediaType(std::uint32_t stream, MediaType* type)
{
    if (const HResult hr = camera_->Usable(); Failed(hr)) return hr;
    if (const HResult hr = CheckStream(stream); Failed(hr)) return hr;
    if (type == nullptr) return kNullPointer;
    std::shared_ptr<const std::vector<v4l2::DeviceMode>> modes;
    if (const HResult hr = camera_->Modes(&modes); Failed(hr)) return hr;
    v4l2::CurrentFormat current;
    if (const HResult hr = camera_->Format(&current, nullptr); Failed(hr)) return hr;
    // The camera's current frame interval goes along with the request. The returned index points
    // into the same modes vector that was read above.
    const auto chosen =
        v4l2::FindRequestedMode(*modes, v4l2::ReadModeRequest(*type), current.interval);
    // Refused before anything changes: the current type stays.
    if (!chosen) return kInvalidMediaType;
    return camera_->SetMode((*modes)[*chosen]);
}

HResult PwReader::GetCurrentMediaType(std::uint32_t stream, std::unique_ptr<MediaType>* type)
{
    if (type == nullptr) return kNullPointer;
    type->reset();
    if (const HResult hr = CheckStream(stream); Failed(hr)) return hr;
    v4l2::CurrentFormat current;
    std::uint64_t serial = 0;
    if (const HResult hr = camera_->Format(&current, &serial); Failed(hr)) return hr;
    // Remembered so that ReadSample can flag frames whose format serial differs from the one just
    // described.
    describedSerial_ = serial;
    auto described = std::make_unique<AttributeStore>();
    v4l2::DescribeFormat(current, described.get());
    *type = std::move(described);
    return kOk;
}

HResult PwReader::ReadSample(std::uint32_t stream, std::uint32_t /*controlFlags*/,
                             std::uint32_t* actualStream, std::uint32_t* streamFlags,
                             std::int64_t* timestamp, std::unique_ptr<Sample>* sample)
{
    if (sample == nullptr || streamFlags == nullptr) return kNullPointer;
    sample->reset();
    *streamFlags = 0;
    if (const HResult hr = CheckStream(stream); Failed(hr)) return hr;
    // Only stream 0 exists here, so the actual stream, when asked for, is always 0.
    if (actualStream != nullptr) *actualStream = 0;

    std::optional<LentFrame> frame;
    if (const HResult hr = camera_->ReadNewest(&frame); Failed(hr)) return hr;
    // No new frame yet: success with a stream tick and no sample, so the caller is not held
    // waiting.
    if (!frame) {
        *streamFlags = kStreamFlagStreamTick;
        return kOk;
    }
    if (frame->formatSerial != describedSerial_) *streamFlags |= kStreamFlagCurrentMediaTypeChanged;
    if (timestamp != nullptr) *timestamp = frame->timestamp;
    *sample = std::make_unique<LeasedSample<FrameLease>>(std::make_shared<FrameLease>(camera_, *frame));
    return kOk;
}

PwReader::~PwReader()
{
    // Passing null clears the callback, so the camera has no ready callback left from this reader
    // once it is destroyed.
    camera_->TellFramesReady(nullptr);
}

bool PwReader::TellFramesReady(std::function<void()> ready)
{
    camera_->TellFramesReady(std::move(ready));
    // The callback is always handed to the camera, so this always reports true.
    return true;
}

}  // namespace capture::pipewire
