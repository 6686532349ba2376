// The modes a device offers: every pixel format, frame size and frame interval
// the driver enumerates, in the driver's order.
#pragma once

#include "DeviceFile.h"
#include "FormatRules.h"

#include <cstdint>
#include <vector>

namespace capture::v4l2 {

struct DeviceMode {
    std::uint32_t pixelFormat = 0;
    FrameSize size;
    Interval interval;  // zero when the driver lists no intervals for the size

    friend constexpr bool operator==(const DeviceMode&, const DeviceMode&) = default;
};

// Returns the error number of the first enumeration that failed for another
// reason than reaching the end of a list.
int EnumerateModes(const DeviceFile& file, std::vector<DeviceMode>* modes);

}  // namespace capture::v4l2
