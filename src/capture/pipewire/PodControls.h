// A PipeWire node's controls as the settings dialog shows them: PropInfo
// params to controls, the values a Props param carries, and the Props that
// sets one. Pure functions on pods; no daemon needed.
//
// The V4L2 node (0.3.65) sends one PropInfo per control: id SPA_PROP_brightness,
// contrast, saturation, hue, gamma, exposure (V4L2_CID_EXPOSURE; later versions
// V4L2_CID_EXPOSURE_ABSOLUTE), gain, sharpness, else SPA_PROP_START_CUSTOM + the
// V4L2 id; the driver's name in SPA_PROP_INFO_name (later versions:
// SPA_PROP_INFO_description); type an Int Choice Step (default, minimum,
// maximum, step), a Bool Choice Enum (default, default, !default), or for a
// menu an Int Choice Enum of the default alone with SPA_PROP_INFO_labels, a
// Struct of (Int index, String label) pairs; integer menus, 64-bit integers
// and buttons it leaves out. No current value is in the PropInfo: 0.3.65 reads
// none from the driver, so the default is all there is; later versions read
// them and list each under its id (Int or Bool) in the Props param. It sets a
// control from an Int or Bool under its id in a Props param, no other type.
#pragma once

#include "capture/Capture.h"

#include <cstdint>
#include <optional>
#include <vector>

struct spa_pod;
struct spa_pod_builder;

namespace capture::pipewire {

// A control with the pod type its value travels in: SPA_TYPE_Int,
// SPA_TYPE_Long or SPA_TYPE_Bool, as the node described it.
struct PodControl {
    ControlInfo info;
    std::uint32_t valueType = 0;

    friend bool operator==(const PodControl&, const PodControl&) = default;
};

// The control a PropInfo describes, its value the default (the Props param
// brings the value now: OverlayPropsValues). Nothing for one the program
// cannot show: no id, a type without a range or labels (strings, fds, floats,
// a bare number), no name of its own nor a known one.
std::optional<PodControl> ControlOfPropInfo(const spa_pod* propInfo);

// Writes the values a Props param carries into the controls of the same id;
// other ids, and values of types the controls do not take, are passed over.
void OverlayPropsValues(const spa_pod* props, std::vector<PodControl>* controls);

// The Props param that sets control to value, in the type the node described
// it with. Null when an Int cannot hold the value, or the builder's buffer is
// too small.
const spa_pod* BuildSetProps(spa_pod_builder* builder, const PodControl& control,
                             std::int64_t value);

}  // namespace capture::pipewire
