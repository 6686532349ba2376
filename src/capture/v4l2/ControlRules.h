// How a control the driver describes becomes one the program lists, and which
// field of a v4l2_ext_control its value travels in. No device needed.
#pragma once

#include "capture/Capture.h"

#include <linux/videodev2.h>

#include <cstdint>
#include <optional>

namespace capture::v4l2 {

// The control as the program lists it, without its value and menu; nothing
// for one the program leaves out (disabled, of another class, of a type it
// cannot show, an array).
std::optional<ControlInfo> DescribeControl(const v4l2_query_ext_ctrl& query);

// Buttons and write-only controls have no value to read.
bool HasReadableValue(const v4l2_query_ext_ctrl& query);

// An entry of a menu (value: the index) or an integer menu (label: its number).
MenuEntry DescribeMenuEntry(ControlKind kind, const v4l2_querymenu& item);

// Puts value where a control of this type carries it; kInvalidArg when a
// 32-bit control cannot hold it, rather than setting a truncated value.
HResult PutControlValue(std::uint32_t type, std::int64_t value, v4l2_ext_control* control);
std::int64_t ControlValue(std::uint32_t type, const v4l2_ext_control& control);

}  // namespace capture::v4l2
