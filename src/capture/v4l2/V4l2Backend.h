// The Linux capture backend over Video4Linux2.
#pragma once

#include "NodeCache.h"
#include "capture/PlainBackend.h"

#include <string>

namespace capture::v4l2 {

// Opens the node and reads what it is: a capture device (its card name and
// bus), another kind of node, or one the user may not open.
NodeFacts ProbeNode(const std::string& path);

class V4l2Backend : public PlainBackend {
public:
    // probe: how a node new to the listing is looked at.
    explicit V4l2Backend(NodeCache::Probe probe = ProbeNode);

    HResult EnumDeviceSources(Attributes* config,
                              std::vector<std::unique_ptr<Activate>>* devices) override;
    HResult CreateDeviceSource(Attributes* config, std::unique_ptr<MediaSource>* source) override;
    HResult CreateSourceReader(MediaSource* source, Attributes* config,
                               std::unique_ptr<SourceReader>* reader) override;
    std::u16string DescribeResult(HResult code) override;

private:
    NodeCache nodes_;
};

}  // namespace capture::v4l2
