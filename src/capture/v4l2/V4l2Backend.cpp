#include "V4l2Backend.h"

#include "capture/AttributeStore.h"

#include <chrono>
#include <thread>

namespace capture::v4l2 {

// No component runtime or process-wide start-up on Linux.
HResult V4l2Backend::InitializeCom() { return kOk; }
HResult V4l2Backend::Startup() { return kOk; }
HResult V4l2Backend::Shutdown() { return kOk; }

HResult V4l2Backend::CreateAttributes(std::uint32_t /*initialSize*/, std::unique_ptr<Attributes>* store)
{
    if (store == nullptr) return kNullPointer;
    *store = std::make_unique<AttributeStore>();
    return kOk;
}

// Device discovery over /dev/video* comes with the streaming code; until then
// the program runs without cameras and shows its waiting picture.
HResult V4l2Backend::EnumDeviceSources(Attributes* config,
                                       std::vector<std::unique_ptr<Activate>>* devices)
{
    if (config == nullptr || devices == nullptr) return kNullPointer;
    devices->clear();
    return kOk;
}

HResult V4l2Backend::CreateDeviceSource(Attributes* config, std::unique_ptr<MediaSource>* source)
{
    if (config == nullptr || source == nullptr) return kNullPointer;
    source->reset();
    return kFileNotFound;
}

HResult V4l2Backend::CreateSourceReader(MediaSource* source, Attributes* /*config*/,
                                        std::unique_ptr<SourceReader>* reader)
{
    if (source == nullptr || reader == nullptr) return kNullPointer;
    reader->reset();
    return kInvalidArg;
}

HResult V4l2Backend::CreateMediaType(std::unique_ptr<MediaType>* type)
{
    if (type == nullptr) return kNullPointer;
    *type = std::make_unique<AttributeStore>();
    return kOk;
}

std::u16string V4l2Backend::DescribeResult(HResult /*code*/) { return {}; }

void V4l2Backend::Sleep(std::uint32_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace capture::v4l2

namespace capture {

Backend& PlatformBackend()
{
    static v4l2::V4l2Backend backend;
    return backend;
}

}  // namespace capture
