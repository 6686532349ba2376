// How the camera settings dialog shows a control and turns what the user does
// back into a value. No window is needed.
#pragma once

#include "capture/Capture.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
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

// The slider steps of a drag, set at most one per interval: each set and each
// reading back is a transfer to the camera, made on the UI thread, and a drag
// reports dozens of steps a second. A step after a quiet interval is set at
// once; a later one waits, the newest of its row replacing the one before,
// until an interval has passed since the last set ended. Times come from the
// caller, so no clock or window is needed.
class SliderSteps {
public:
    using Clock = std::chrono::steady_clock;
    struct Step {
        std::size_t row = 0;
        std::int64_t value = 0;

        friend bool operator==(const Step&, const Step&) = default;
    };

    explicit SliderSteps(Clock::duration interval) : interval(interval) {}

    // The user moved a slider at now: true when the step is to be set now,
    // false when it waits (also when it is due but others wait before it).
    bool Moved(Step step, Clock::time_point now);
    // A set (by a slider or any other input) and its reading back ended at now.
    void Applied(Clock::time_point now);
    // How long from now the waiting steps still wait; zero when they are due.
    Clock::duration Wait(Clock::time_point now) const;
    // The waiting steps, one per row in the order the rows were moved; they
    // no longer wait.
    std::vector<Step> Take();
    bool waiting() const { return !steps.empty(); }

private:
    Clock::duration interval;
    std::optional<Clock::time_point> lastSet;
    std::vector<Step> steps;
};

// One frame of the window: a drag sets the camera at most this often.
inline constexpr std::chrono::milliseconds kSliderStepInterval{33};
