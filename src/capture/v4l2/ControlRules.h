// How a control the driver describes becomes one the program lists, which
// field of a v4l2_ext_control its value travels in, and how the listing asks
// the driver for them (through the calls it is given). No device needed.
#pragma once

#include "capture/Capture.h"

#include <linux/videodev2.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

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

// A control found by the walk, before its value is read.
struct ListedControl {
    ControlInfo info;
    std::uint32_t type = 0;  // the driver's, for where the value travels
    bool readable = false;
};

// Reads the current values (VIDIOC_G_EXT_CTRLS through read): all in one call,
// so that they belong to one moment; when that fails, one by one, leaving out
// the controls whose value cannot be read (some webcams fail to read one
// control, and with it every batch that holds it). A device that is gone or
// shut down fails the whole reading.
using ReadControls = std::function<HResult(v4l2_ext_control* controls, std::uint32_t count)>;
HResult ReadControlValues(std::vector<ListedControl>* listed, const ReadControls& read);

// With these in its id, VIDIOC_QUERY_EXT_CTRL answers for the control after
// that id, of any type.
inline constexpr std::uint32_t kWalkFlags = V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND;

// One VIDIOC_QUERY_EXT_CTRL or VIDIOC_QUERYMENU: its result, and in error the
// driver's error number, 0 when the call succeeded or was not made (a device
// shut down, or found gone before).
using QueryControl = std::function<HResult(v4l2_query_ext_ctrl* query, int* error)>;
using QueryMenu = std::function<HResult(v4l2_querymenu* item, int* error)>;

// The entries of the menu query describes, in the driver's order.
HResult ReadMenu(const v4l2_query_ext_ctrl& query, const QueryMenu& ask, ControlInfo* info);

// Every control the program shows, with its menu, in the driver's order,
// before its value is read.
HResult WalkControls(const QueryControl& query, const QueryMenu& menu,
                     std::vector<ListedControl>* listed);

// The controls ids as they are now, in their order, without a walk or menus:
// each asked for directly (its flags: read-only, grabbed, inactive), their
// values read as ReadControlValues reads them. A control that cannot be
// queried or read now, or that the program does not show, is left out; a
// device that is gone fails the reading.
HResult ReadControlStates(const std::vector<std::uint32_t>& ids, const QueryControl& query,
                          const ReadControls& read, std::vector<ListedControl>* states);

}  // namespace capture::v4l2
