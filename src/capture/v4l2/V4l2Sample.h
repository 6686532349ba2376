// A captured frame handed out without a copy: the sample and its one media
// buffer share the lease on the driver's buffer.
#pragma once

#include "CaptureDevice.h"
#include "capture/LeasedSample.h"

namespace capture::v4l2 {

using FrameLease = capture::FrameLease<CaptureDevice, LentFrame>;
using V4l2Sample = LeasedSample<FrameLease>;

}  // namespace capture::v4l2
