// The Linux program's backend: V4L2 and, where the machine has it, PipeWire,
// one of them per listing (CameraWay.h, kept to once chosen); each camera is
// opened and read by the backend its link belongs to.
#pragma once

#include "CameraWay.h"
#include "capture/PlainBackend.h"

#include <memory>

namespace capture::linux_backend {

class LinuxBackend : public PlainBackend {
public:
    // pipeWire: null where the program is built without it.
    LinuxBackend(CameraWay way, std::unique_ptr<Backend> v4l2, std::unique_ptr<Backend> pipeWire);

    // Stores, media types and pauses are the V4L2 backend's, which both ways take.
    HResult CreateAttributes(std::uint32_t initialSize,
                             std::unique_ptr<Attributes>* store) override;
    HResult CreateMediaType(std::unique_ptr<MediaType>* type) override;
    void Sleep(std::uint32_t milliseconds) override;
    HResult EnumDeviceSources(Attributes* config,
                              std::vector<std::unique_ptr<Activate>>* devices) override;
    HResult CreateDeviceSource(Attributes* config, std::unique_ptr<MediaSource>* source) override;
    HResult CreateSourceReader(MediaSource* source, Attributes* config,
                               std::unique_ptr<SourceReader>* reader) override;
    std::u16string DescribeResult(HResult code) override;

private:
    // The backend a link belongs to; null when the chosen way excludes it.
    Backend* OwnerOf(std::u16string_view link);

    CameraWay way_;
    AutomaticChoice choice_;  // the automatic way's
    std::unique_ptr<Backend> v4l2_;
    std::unique_ptr<Backend> pipeWire_;
};

}  // namespace capture::linux_backend
