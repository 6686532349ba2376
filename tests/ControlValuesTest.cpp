/*
 * Tests how control values map to slider positions and back, which controls a restore of defaults
 * would set, and how SliderSteps throttles a drag's sets against the time the last set ended. It
 * also covers the CameraControls that an open camera hands out from the fake backend: which values
 * the fake device takes or refuses, and how its calls fail after an unplug or a Close.
 */
#include "ControlValues.h"

#include "CameraCapture.h"
#include "FakeCamera.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <cctype>
#include <string>

using capture::ControlInfo;
using capture::ControlKind;

namespace {

// Only kind, range and step are set; every other ControlInfo field keeps its default.
ControlInfo Ranged(std::int64_t minimum, std::int64_t maximum, std::int64_t step)
{
    ControlInfo c;
    c.kind = ControlKind::Integer;
    c.minimum = minimum;
    c.maximum = maximum;
    c.step = step;
    return c;
}

// positions is the highest slider position; position is where value lands; backToValue is what
// that position gives back. Rounding and clamping show where value and backToValue differ: for
// 0..250 step 5, 33 is 6.6 steps, rounds to position 7 and returns 35.
struct SliderCase {
    const char* what;
    ControlInfo control;
    int positions;
    std::int64_t value;
    int position;              // SliderPosition(value)
    std::int64_t backToValue;  // SliderValue(position)
};

// These limits give a range whose span, kMax64 minus kMin64, does not fit a signed 64-bit value.
constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();

class SliderMapping : public testing::TestWithParam<SliderCase> {};

TEST_P(SliderMapping, PositionsValuesAndBack)
{
    const SliderCase& c = GetParam();
    // For 0..10 step 4 only 0, 4 and 8 are on steps, so there are 2 positions and a value of 10 is
    // clamped to position 2, which reads 8.
    EXPECT_EQ(SliderPositions(c.control), c.positions);
    EXPECT_EQ(SliderPosition(c.control, c.value), c.position);
    EXPECT_EQ(SliderValue(c.control, c.position), c.backToValue);
}

INSTANTIATE_TEST_SUITE_P(
    Controls, SliderMapping,
    testing::Values(
        SliderCase{"signed range", Ranged(-64, 64, 1), 128, -1, 63, -1},
        SliderCase{"steps of 5", Ranged(0, 250, 5), 50, 30, 6, 30},
        SliderCase{"value between steps rounds", Ranged(0, 250, 5), 50, 33, 7, 35},
        SliderCase{"last step short of maximum", Ranged(0, 10, 4), 2, 10, 2, 8},
        SliderCase{"below the range", Ranged(10, 20, 1), 10, -5, 0, 10},
        SliderCase{"above the range", Ranged(10, 20, 1), 10, 99, 10, 20},
        SliderCase{"step 0 counts as 1", Ranged(0, 3, 0), 3, 2, 2, 2},
        SliderCase{"one value", Ranged(7, 7, 1), 0, 7, 0, 7},
        SliderCase{"maximum below minimum", Ranged(5, 1, 1), 0, 3, 0, 5},
        SliderCase{"more steps than positions", Ranged(0, 1000000, 1), 10000, 500000, 5000, 500000},
        SliderCase{"strides land on steps", Ranged(1, 100001, 2), 10000, 50001, 5000, 50001},
        SliderCase{"whole 64-bit range", Ranged(kMin64, kMax64, 1), 10000, kMax64, 10000, kMax64},
        SliderCase{"whole 64-bit range, middle", Ranged(kMin64, kMax64, 1), 10000, 0, 5000, 0}),
    [](const testing::TestParamInfo<SliderCase>& info) {
        // Parameter names must be letters, digits or underscores, so "steps of 5" becomes
        // "steps_of_5".
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// The checks run over every position, including the full 64-bit range with step 3, where positions
// are capped and each one strides over many steps.
TEST(ControlValues, EveryPositionGivesAValueOnAStepWithinTheRange)
{
    for (const ControlInfo& control : {Ranged(-64, 64, 1), Ranged(0, 250, 5), Ranged(0, 10, 4),
                                       Ranged(3, 1000003, 7), Ranged(kMin64, kMax64, 3)}) {
        // The loop runs to SliderPositions inclusive, because that count is the last position
        // rather than one past it.
        for (int p = 0; p <= SliderPositions(control); ++p) {
            const std::int64_t value = SliderValue(control, p);
            EXPECT_GE(value, control.minimum);
            EXPECT_LE(value, control.maximum);
            // The distance from minimum is taken in unsigned 64-bit arithmetic, where wrapping is
            // defined, so it stays exact even when minimum is kMin64.
            EXPECT_EQ(
                (static_cast<std::uint64_t>(value) - static_cast<std::uint64_t>(control.minimum)) %
                    static_cast<std::uint64_t>(control.step),
                0u);
            if (p > 0) {
                // Values must rise strictly with the position, so no two positions give the same
                // value.
                EXPECT_GT(value, SliderValue(control, p - 1)) << "position " << p;
            }
            EXPECT_EQ(SliderPosition(control, value), p);
        }
    }
}

TEST(ControlValues, MenusAndWhatRestoreDefaultsSets)
{
    const std::vector<ControlInfo> controls = WebcamControls();
    // Controls are indexed by id minus one, so the webcam ids run from 1 in list order.
    const ControlInfo& levels = controls[webcam::Levels - 1];
    EXPECT_EQ(MenuIndex(levels, 3), 2) << "entries are found by value, not by position";
    // A value no entry holds gives -1.
    EXPECT_EQ(MenuIndex(levels, 2), -1);

    // Brightness and the focus switch differ from their defaults; Focus does
    // too but is greyed by its switch, Zoom is read-only, Reset View an action.
    EXPECT_EQ(ControlsToRestore(controls),
              (std::vector<std::uint32_t>{webcam::Brightness, webcam::FocusAuto}));
}

// A drag at a step every 5 ms or so, with sets taking 2 ms; then another
// slider moved while the first one's step waits.
TEST(SliderSteps, ADragSetsAtMostOncePerIntervalAndItsNewestValueLast)
{
    using namespace std::chrono_literals;
    using Step = SliderSteps::Step;
    SliderSteps steps(33ms);
    // at(ms) is a time point one hour plus ms after the clock's epoch.
    const auto at = [](int ms) { return SliderSteps::Clock::time_point(1h + 1ms * ms); };

    EXPECT_TRUE(steps.Moved({0, 10}, at(0))) << "the first step of a drag at once";
    // The set ends at 2 ms, so the next set is due 33 ms later, at 35.
    steps.Applied(at(2));
    EXPECT_FALSE(steps.Moved({0, 11}, at(5)));
    EXPECT_FALSE(steps.Moved({0, 12}, at(20)));
    // The wait is 35 minus 20.
    EXPECT_EQ(steps.Wait(at(20)), 15ms) << "an interval from the end of the last set";
    EXPECT_FALSE(steps.Moved({0, 13}, at(35))) << "due, but behind the waiting one";
    EXPECT_EQ(steps.Wait(at(35)), 0ms);
    // Values 11 and 12 were replaced by 13 while they waited.
    EXPECT_EQ(steps.Take(), (std::vector<Step>{{0, 13}})) << "only the newest value";
    EXPECT_FALSE(steps.waiting());
    // This set ends at 37, so the next one is due at 70.
    steps.Applied(at(37));

    EXPECT_FALSE(steps.Moved({0, 14}, at(40)));
    EXPECT_FALSE(steps.Moved({3, 7}, at(45))) << "another slider waits beside it";
    EXPECT_FALSE(steps.Moved({0, 15}, at(50)));
    EXPECT_TRUE(steps.waiting());
    // Each slider contributes only its newest waiting value.
    EXPECT_EQ(steps.Take(), (std::vector<Step>{{0, 15}, {3, 7}}));
    // The first Take emptied the queue.
    EXPECT_TRUE(steps.Take().empty());
    steps.Applied(at(72));
    // The set ended at 72, so the next is due at 105 and 1 ms remains.
    EXPECT_EQ(steps.Wait(at(104)), 1ms);
    // Nothing waits and the interval has passed, so the caller may set this value at once.
    EXPECT_TRUE(steps.Moved({3, 8}, at(105))) << "a quiet interval since the last set";
}

// Asking the camera for its settings.
TEST(CameraControls, OnlyAnOpenCameraWithSettingsHandsThemOut)
{
    // The three devices are one without controls, a webcam with them, and one whose controls exist
    // but are empty.
    capture::fake::FakeBackend backend;
    backend.AddDevice(MakeDevice(u"Plain", u"plain"));
    backend.AddDevice(WebcamWithControls(u"Webcam", u"webcam"));
    capture::fake::Device empty = MakeDevice(u"Empty", u"empty");
    empty.controls.emplace();
    backend.AddDevice(empty);
    // The description registered here is appended to the error code in the failure text below.
    backend.SetDescription(capture::kNotImplemented, u"Not implemented.");
    CameraCapture camera(backend);

    EXPECT_EQ(camera.OpenControls(), nullptr);
    EXPECT_EQ(camera.lastError, u"No camera is open.");

    for (const char16_t* link : {u"plain", u"empty"}) {
        // Both the plain device and the empty one count as offering no settings.
        ASSERT_TRUE(camera.Open(link, 0, 0, 0));
        EXPECT_EQ(camera.OpenControls(), nullptr);
        EXPECT_EQ(camera.lastError, u"This camera offers no settings.")
            << (link[0] == u'p' ? "plain" : "empty");
    }

    ASSERT_TRUE(camera.Open(u"webcam", 0, 0, 0));
    // A failure of either call gives the same message.
    for (auto call : {capture::fake::Call::GetControls, capture::fake::Call::ListControls}) {
        backend.Fail(call, capture::kNotImplemented);
        EXPECT_EQ(camera.OpenControls(), nullptr);
        EXPECT_EQ(camera.lastError,
                  u"Reading the camera's settings failed (0x80004001 - Not implemented.)")
            << capture::fake::CallName(call);
    }
    // GetControls succeeds here but gives no object.
    backend.ReturnNull(capture::fake::Call::GetControls);
    EXPECT_EQ(camera.OpenControls(), nullptr) << "success without an object is a failure";

    // This call succeeds, so each failure or null injected above affected only the next call.
    std::unique_ptr<capture::CameraControls> controls = camera.OpenControls();
    ASSERT_NE(controls, nullptr);
    // They outlive the camera's source and then fail instead of reaching it.
    camera.Close();
    std::int64_t value = 0;
    EXPECT_EQ(controls->GetControl(webcam::Brightness, &value), capture::kShutdown);
    EXPECT_EQ(controls->SetControl(webcam::Brightness, 0), capture::kShutdown);
}

// The fake device takes and refuses values as a driver does.
TEST(CameraControls, FakeDeviceChecksEveryValue)
{
    capture::fake::FakeBackend backend;
    backend.AddDevice(WebcamWithControls(u"Webcam", u"webcam"));
    CameraCapture camera(backend);
    ASSERT_TRUE(camera.Open(u"webcam", 0, 0, 0));
    std::unique_ptr<capture::CameraControls> controls = camera.OpenControls();
    ASSERT_NE(controls, nullptr);

    // After each set, reads is the value the control holds, whether the set was taken or refused.
    struct Case {
        std::uint32_t id;
        std::int64_t value;
        capture::HResult result;
        std::int64_t reads;
    };
    for (const Case& c : {
             // A refused value leaves the old one: contrast stays 50, autogain 1 and zoom 100. The
             // levels menu takes 3 but not 2.
             Case{webcam::Contrast, 101, capture::kInvalidArg, 50},
             Case{webcam::Contrast, 0, capture::kOk, 0},
             Case{webcam::Autogain, 2, capture::kInvalidArg, 1},
             Case{webcam::Levels, 2, capture::kInvalidArg, 0},
             Case{webcam::Levels, 3, capture::kOk, 3},
             Case{webcam::Zoom, 200, capture::kAccessDenied, 100},
             Case{webcam::Brightness, 60, capture::kInvalidArg, 50},  // kept at 50 and refused, as the script says
             Case{99, 0, capture::kInvalidArg, 0},
         }) {
        EXPECT_EQ(controls->SetControl(c.id, c.value), c.result) << c.id << " = " << c.value;
        std::int64_t value = -1;
        // Id 99 names no control, so only its set is checked.
        if (c.id != 99) {
            ASSERT_EQ(controls->GetControl(c.id, &value), capture::kOk);
            EXPECT_EQ(value, c.reads) << c.id;
        }
    }
    std::int64_t value = 0;
    // Reset View can be set but not read.
    EXPECT_EQ(controls->GetControl(webcam::ResetView, &value), capture::kAccessDenied);
    EXPECT_EQ(controls->SetControl(webcam::ResetView, 0), capture::kOk);

    // Device 0 is the webcam, so its controls now fail with not connected.
    backend.Unplug(0);
    EXPECT_EQ(controls->SetControl(webcam::Contrast, 1), capture::kDeviceNotConnected);
}

// Reading the states back: only the ids asked for, in their order, each one
// control's transfer; failable and gone like the device's other calls.
TEST(CameraControls, FakeDeviceReadsTheStatesOfTheIdsAskedFor)
{
    using capture::ControlState;
    using capture::fake::Call;
    capture::fake::FakeBackend backend;
    backend.AddDevice(WebcamWithControls(u"Webcam", u"webcam"));
    CameraCapture camera(backend);
    ASSERT_TRUE(camera.Open(u"webcam", 0, 0, 0));
    std::unique_ptr<capture::CameraControls> controls = camera.OpenControls();
    ASSERT_NE(controls, nullptr);

    // Turning autogain off ungreys gain.
    ASSERT_EQ(controls->SetControl(webcam::Autogain, 0), capture::kOk);
    ASSERT_EQ(controls->SetControl(webcam::Brightness, 60), capture::kInvalidArg);
    // Clearing the call log lets the check below see only the calls made by ReadStates.
    backend.ClearCalls();
    // The single starting element shows that ReadStates replaces the vector's contents.
    std::vector<ControlState> states(1);
    EXPECT_EQ(controls->ReadStates({webcam::Gain, 99, webcam::Brightness, webcam::Zoom}, &states),
              capture::kOk);
    EXPECT_EQ(states, (std::vector<ControlState>{{webcam::Gain, 100, false, false},
                                                 {webcam::Brightness, 50, false, false},
                                                 {webcam::Zoom, 100, true, false}}))
        << "gain no longer greyed by its automatic mode; brightness as the device kept it; "
           "the unknown id left out";
    EXPECT_EQ(backend.calls(), std::vector<Call>{Call::ReadStates}) << "no listing";

    const std::vector<std::uint32_t> ids = {webcam::Brightness};
    backend.Fail(Call::ReadStates, capture::kTimeout);
    EXPECT_EQ(controls->ReadStates(ids, &states), capture::kTimeout);
    // On failure the output is emptied rather than left with stale states.
    EXPECT_TRUE(states.empty());
    EXPECT_EQ(controls->ReadStates(ids, nullptr), capture::kNullPointer);
    backend.Unplug(0);
    EXPECT_EQ(controls->ReadStates(ids, &states), capture::kDeviceNotConnected);
    camera.Close();
    // After Close the controls report shutdown, even though the device was unplugged first.
    EXPECT_EQ(controls->ReadStates(ids, &states), capture::kShutdown);
}

}  // namespace
