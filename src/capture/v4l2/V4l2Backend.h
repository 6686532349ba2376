// The Linux capture backend over Video4Linux2.
#pragma once

#include "capture/Capture.h"

namespace capture::v4l2 {

class V4l2Backend : public Backend {
public:
    HResult InitializeCom() override;
    HResult Startup() override;
    HResult Shutdown() override;
    HResult CreateAttributes(std::uint32_t initialSize,
                             std::unique_ptr<Attributes>* store) override;
    HResult EnumDeviceSources(Attributes* config,
                              std::vector<std::unique_ptr<Activate>>* devices) override;
    HResult CreateDeviceSource(Attributes* config, std::unique_ptr<MediaSource>* source) override;
    HResult CreateSourceReader(MediaSource* source, Attributes* config,
                               std::unique_ptr<SourceReader>* reader) override;
    HResult CreateMediaType(std::unique_ptr<MediaType>* type) override;
    std::u16string DescribeResult(HResult code) override;
    void Sleep(std::uint32_t milliseconds) override;
};

}  // namespace capture::v4l2
