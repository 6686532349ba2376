// How the camera settings dialog shows a control and turns what the user does
// back into a value. No window is needed.
#pragma once

#include "capture/Capture.h"

#include <cstdint>
#include <string>
#include <vector>

// A slider has at most this many steps; a control with more moves in strides.
inline constexpr std::int64_t kMaxSliderPositions = 10000;

// The slider's last position (its first is 0): one per step of the control.
int SliderPositions(const capture::ControlInfo& control);
// The position nearest to value, which is clamped to the control's range.
int SliderPosition(const capture::ControlInfo& control, std::int64_t value);
// The value a position stands for: on the control's steps, within its range.
std::int64_t SliderValue(const capture::ControlInfo& control, int position);

// The menu entry holding value; -1 when none does.
int MenuIndex(const capture::ControlInfo& control, std::int64_t value);

// The user can change it now.
bool Editable(const capture::ControlInfo& control);

// The controls that "Restore defaults" sets now, in the device's order: the
// editable ones with a value other than their default (buttons are actions,
// never pressed by it).
std::vector<std::uint32_t> ControlsToRestore(const std::vector<capture::ControlInfo>& controls);
