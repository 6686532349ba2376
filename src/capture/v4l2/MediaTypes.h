// Media types to and from the device's modes and formats: what a native type
// says, what the driver's current format says, and which mode a requested
// type asks for.
#pragma once

#include "FormatRules.h"
#include "NativeModes.h"
#include "capture/AttributeStore.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace capture::v4l2 {

// The driver's current format and frame interval.
struct CurrentFormat {
    std::uint32_t pixelFormat = 0;
    FrameSize size;
    std::uint32_t bytesPerLine = 0;
    Interval interval;  // zero when the driver does not report one
};

struct ModeRequest {
    std::optional<Guid> majorType;
    std::optional<Guid> subtype;
    std::optional<std::uint64_t> frameSize;
    std::optional<std::uint64_t> frameRate;
};

ModeRequest ReadModeRequest(Attributes& type);

void DescribeMode(const DeviceMode& mode, AttributeStore* type);
void DescribeFormat(const CurrentFormat& format, AttributeStore* type);

// The mode a request selects: the first whose subtype, size and rate agree
// with those the request sets. Without a rate the current interval is kept
// where the mode offers it. An RGB32 output request thus finds only a mode the
// device itself delivers in that layout.
std::optional<std::size_t> FindRequestedMode(const std::vector<DeviceMode>& modes,
                                             const ModeRequest& request, Interval current);

}  // namespace capture::v4l2
