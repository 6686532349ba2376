// The Windows capture backend over Media Foundation: each operation is the
// one Media Foundation or COM call it is named after.
#pragma once

#include "capture/Capture.h"

namespace capture::mf {

class MfBackend : public Backend {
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

// FormatMessageW's flags for a result code's text: allocate the buffer, take
// the system's messages, leave inserts alone.
inline constexpr unsigned long kDescribeFlags = 0x1300;

}  // namespace capture::mf
