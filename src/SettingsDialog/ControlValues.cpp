/*
 * Maps a control's range to slider positions and back using unsigned 64-bit arithmetic, widened to
 * 128 bits where a step count times a position could overflow. It also finds menu entries, decides
 * editability, lists the controls that differ from their defaults, and implements the pacing of
 * SliderSteps by a last-set time, an interval and a queue of one step per row.
 */
#include "ControlValues.h"

#include <algorithm>
#include <utility>

using capture::ControlInfo;
using capture::ControlKind;

namespace {

using Wide = unsigned __int128;  // spans of 64-bit controls times slider positions

std::uint64_t Span(const ControlInfo& c)
{
    // Works in unsigned arithmetic so that a full int64 range (minimum -2^63, maximum 2^63-1)
    // gives 2^64-1 without signed overflow. A maximum at or below the minimum gives 0.
    return c.maximum > c.minimum
               ? static_cast<std::uint64_t>(c.maximum) - static_cast<std::uint64_t>(c.minimum)
               : 0;
}

std::uint64_t Step(const ControlInfo& c)
{
    // A step of zero or less counts as 1.
    return c.step > 0 ? static_cast<std::uint64_t>(c.step) : 1;
}

// Whole steps from minimum to maximum.
std::uint64_t Steps(const ControlInfo& c)
{
    // A partial last step is dropped: 0..10 with step 3 gives 3 steps, so the top value is 9.
    return Span(c) / Step(c);
}

}  // namespace

int SliderPositions(const ControlInfo& control)
{
    return static_cast<int>(
        std::min<std::uint64_t>(Steps(control), static_cast<std::uint64_t>(kMaxSliderPositions)));
}

int SliderPosition(const ControlInfo& control, std::int64_t value)
{
    const std::uint64_t steps = Steps(control);
    // Values at or below the minimum, and controls with no whole step, sit at position 0.
    if (steps == 0 || value <= control.minimum) return 0;
    const std::uint64_t offset =
        std::min(static_cast<std::uint64_t>(value) - static_cast<std::uint64_t>(control.minimum),
                 Span(control));
    const std::uint64_t step = Step(control);
    // With step 10, offset 25 has rest 5 and 5 >= 5, giving step 3 (value 30), while offset 24 has
    // rest 4 < 6 and gives step 2. The result is then held to the last whole step.
    const std::uint64_t rest = offset % step;  // rounded half up, without overflowing
    const std::uint64_t stepIndex = std::min(steps, offset / step + (rest >= step - rest ? 1 : 0));
    const int positions = SliderPositions(control);
    if (steps <= static_cast<std::uint64_t>(positions)) return static_cast<int>(stepIndex);
    // With 20000 steps over 10000 positions, step 3 gives (30000 + 10000) / 20000 = 2, so the
    // position is rounded to the nearest one.
    return static_cast<int>((Wide(stepIndex) * positions + steps / 2) / steps);
}

std::int64_t SliderValue(const ControlInfo& control, int position)
{
    const std::uint64_t steps = Steps(control);
    const int positions = SliderPositions(control);
    if (steps == 0 || position <= 0) return control.minimum;
    position = std::min(position, positions);
    const std::uint64_t stepIndex =
        steps <= static_cast<std::uint64_t>(positions)
            ? static_cast<std::uint64_t>(position)
            : static_cast<std::uint64_t>((Wide(position) * steps + positions / 2) / positions);
    // The sum is formed in unsigned arithmetic; because the step index never passes the last whole
    // step, the result lies within the range.
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(control.minimum) +
                                     stepIndex * Step(control));
}

int MenuIndex(const ControlInfo& control, std::int64_t value)
{
    for (std::size_t i = 0; i < control.menu.size(); ++i) {
        if (control.menu[i].value == value) return static_cast<int>(i);
    }
    return -1;
}

bool Editable(const ControlInfo& control)
{
    return !control.readOnly && !control.inactive;
}

std::vector<std::uint32_t> ControlsToRestore(const std::vector<ControlInfo>& controls)
{
    std::vector<std::uint32_t> ids;
    for (const ControlInfo& control : controls) {
        if (control.kind != ControlKind::Button && Editable(control) &&
            control.value != control.defaultValue)
            ids.push_back(control.id);
    }
    return ids;
}

bool SliderSteps::Moved(Step step, Clock::time_point now)
{
    // A step is set at once only when no others wait and no interval is still running.
    if (steps.empty() && Wait(now) == Clock::duration::zero()) return true;
    auto same = std::find_if(steps.begin(), steps.end(),
                             [&step](const Step& s) { return s.row == step.row; });
    // Replacing the value in place keeps the row's first place in the queue.
    if (same != steps.end())
        same->value = step.value;
    else
        steps.push_back(step);
    return false;
}

void SliderSteps::Applied(Clock::time_point now)
{
    lastSet = now;
}

SliderSteps::Clock::duration SliderSteps::Wait(Clock::time_point now) const
{
    // Before any set there is nothing to wait for.
    if (!lastSet || now - *lastSet >= interval) return Clock::duration::zero();
    return *lastSet + interval - now;
}

std::vector<SliderSteps::Step> SliderSteps::Take()
{
    // The waiting list is left empty.
    return std::exchange(steps, {});
}
