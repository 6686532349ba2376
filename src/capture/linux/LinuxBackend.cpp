/*
 * Sends the generic backend calls to the V4L2 or the PipeWire backend. Stores, media types and
 * sleeps go to V4L2. Listings follow the configured way or, when automatic, the AutomaticChoice.
 * Opening a camera goes to the backend its link belongs to. Readers are tried on V4L2 first and go
 * to PipeWire only when V4L2 answers kInvalidArg.
 */
#include "LinuxBackend.h"

#include "capture/SourceConfig.h"

#include <chrono>
#include <optional>
#include <string>

namespace capture::linux_backend {

LinuxBackend::LinuxBackend(CameraWay way, std::unique_ptr<Backend> v4l2,
                           std::unique_ptr<Backend> pipeWire)
    : way_(way), v4l2_(std::move(v4l2)), pipeWire_(std::move(pipeWire))
{
}

HResult LinuxBackend::CreateAttributes(std::uint32_t initialSize,
                                       std::unique_ptr<Attributes>* store)
{
    return v4l2_->CreateAttributes(initialSize, store);
}

HResult LinuxBackend::CreateMediaType(std::unique_ptr<MediaType>* type)
{
    return v4l2_->CreateMediaType(type);
}

void LinuxBackend::Sleep(std::uint32_t milliseconds)
{
    v4l2_->Sleep(milliseconds);
}

HResult LinuxBackend::EnumDeviceSources(Attributes* config,
                                        std::vector<std::unique_ptr<Activate>>* devices)
{
    if (devices == nullptr) return kNullPointer;
    devices->clear();
    switch (way_) {
    case CameraWay::V4l2: return v4l2_->EnumDeviceSources(config, devices);
    case CameraWay::PipeWire:
        return pipeWire_ ? pipeWire_->EnumDeviceSources(config, devices) : kServiceNotActive;
    case CameraWay::Automatic: break;
    }
    // Without a PipeWire backend the automatic way is plain V4L2, and the choice is not consulted.
    if (!pipeWire_) return v4l2_->EnumDeviceSources(config, devices);
    const HResult fromPipeWire = pipeWire_->EnumDeviceSources(config, devices);
    using Daemon = AutomaticChoice::Daemon;
    // kPending from PipeWire means its daemon is still starting; any other failure counts as away.
    const Daemon daemon = Succeeded(fromPipeWire)    ? Daemon::Answers
                          : fromPipeWire == kPending ? Daemon::Starting
                                                     : Daemon::Away;
    std::vector<std::unique_ptr<Activate>> nodes;
    std::optional<HResult> fromV4l2;
    // Lists V4L2 at most once, into nodes, whether Choose asks for the count or the V4L2 way needs
    // the listing afterwards.
    const auto v4l2Cameras = [&] {
        if (!fromV4l2) fromV4l2 = v4l2_->EnumDeviceSources(config, &nodes);
        return nodes.size();
    };
    const std::optional<AutomaticChoice::Way> way =
        choice_.Choose(std::chrono::steady_clock::now(), daemon,
                       daemon == Daemon::Answers ? devices->size() : 0, v4l2Cameras);
    if (!way) return kPending;
    if (*way == AutomaticChoice::Way::PipeWire) return fromPipeWire;
    // A kept V4L2 way can return without Choose asking for the count, so this makes sure fromV4l2
    // holds a value before it is read. Whatever PipeWire put in devices is then replaced.
    v4l2Cameras();
    *devices = std::move(nodes);
    return *fromV4l2;
}

Backend* LinuxBackend::OwnerOf(std::u16string_view link)
{
    const bool node = IsDeviceNodeLink(link);
    switch (way_) {
    // The forced ways refuse links of the other kind, and a null pipeWire_ also yields null.
    case CameraWay::V4l2: return node ? v4l2_.get() : nullptr;
    case CameraWay::PipeWire: return node ? nullptr : pipeWire_.get();
    case CameraWay::Automatic: return node ? v4l2_.get() : pipeWire_.get();
    }
    return nullptr;
}

HResult LinuxBackend::CreateDeviceSource(Attributes* config, std::unique_ptr<MediaSource>* source)
{
    if (config == nullptr || source == nullptr) return kNullPointer;
    source->reset();
    std::u16string link;
    if (const HResult hr = ReadSymbolicLink(*config, &link); Failed(hr)) return hr;
    if (link.empty()) return kInvalidArg;
    Backend* owner = OwnerOf(link);
    // A link that no available backend owns reads as a missing camera.
    if (owner == nullptr) return kFileNotFound;
    return owner->CreateDeviceSource(config, source);
}

HResult LinuxBackend::CreateSourceReader(MediaSource* source, Attributes* config,
                                         std::unique_ptr<SourceReader>* reader)
{
    // Each backend takes only its own sources.
    HResult hr = v4l2_->CreateSourceReader(source, config, reader);
    // kInvalidArg is taken as V4L2 refusing a source that is not its own; any other result,
    // success or failure, is final.
    if (hr == kInvalidArg && pipeWire_) hr = pipeWire_->CreateSourceReader(source, config, reader);
    return hr;
}

std::u16string LinuxBackend::DescribeResult(HResult code)
{
    // Descriptions come from PipeWire whenever it exists, otherwise from V4L2.
    if (pipeWire_) return pipeWire_->DescribeResult(code);
    return v4l2_->DescribeResult(code);
}

}  // namespace capture::linux_backend
