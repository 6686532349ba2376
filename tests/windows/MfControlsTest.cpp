// The device's controls over the amplifier and camera control interfaces, on
// a scripted device: what is listed and how, which call each get and set
// makes, and that the device's own codes come back.
#include "MfControls.h"
#include "MfObjects.h"
#include "ScriptedCameraDevice.h"
#include "capture/Capture.h"

#include <mfapi.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace capture {

// Turns each UTF-16 unit into one char by truncation. The control names and labels printed and
// compared here are plain ASCII, so this is enough for messages and comparisons.
static std::string Narrow(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}

// gtest finds these PrintTo overloads by argument-dependent lookup in namespace capture, so a
// failed EXPECT_EQ on menus or control lists prints readable values instead of raw bytes.
static void PrintTo(const MenuEntry& entry, std::ostream* out)
{
    *out << entry.value << " \"" << Narrow(entry.label) << "\"";
}

static void PrintTo(const ControlInfo& info, std::ostream* out)
{
    *out << "{" << info.id << " \"" << Narrow(info.name) << "\" kind "
         << static_cast<int>(info.kind) << " group " << static_cast<int>(info.group) << " "
         << info.minimum << ".." << info.maximum << " step " << info.step << " default "
         << info.defaultValue << " value " << info.value << " menu " << info.menu.size()
         << (info.readOnly ? " readOnly" : "") << (info.inactive ? " inactive" : "") << "}";
}

}  // namespace capture

namespace {

using namespace capture;
using capture::mf::ControlId;
using capture::mf::kCameraControls;
using capture::mf::kProcAmpControls;
using com::ComPtr;

// Bit values for a property's caps and flags as the scripted device takes them: kAuto marks
// automatic mode and kManual manual mode. Caps may hold both.
constexpr LONG kAuto = 0x1;
constexpr LONG kManual = 0x2;
// Amplifier property number that the menu test scripts for power line frequency.
constexpr LONG kPowerLineFrequency = 13;

// The controls over a scripted device; at the end every reference the
// controls took must have come back.
class MfControls : public testing::Test {
protected:
    // The controls are destroyed first, so every reference they hold is returned before the
    // device's count is checked. Any count other than zero fails.
    void TearDown() override
    {
        controls.reset();
        EXPECT_EQ(device.references(), 0) << "references kept or released twice";
    }

    // The source reference lives only until Open returns. Whatever the controls need from the
    // device they must keep themselves, and TearDown's count checks that they give it back.
    HResult Open()
    {
        ComPtr<IMFMediaSource> source(device.NewSourceReference());
        return mf::CreateCameraControls(source.Get(), &controls);
    }

    std::vector<ControlInfo> List()
    {
        std::vector<ControlInfo> list;
        EXPECT_EQ(controls->ListControls(&list), kOk);
        return list;
    }

    static std::vector<std::string> Names(const std::vector<ControlInfo>& list)
    {
        std::vector<std::string> names;
        for (const ControlInfo& info : list) names.push_back(Narrow(info.name));
        return names;
    }

    // Lists afresh on each call. A missing name records a failure and returns 0, an id the
    // controls refuse, so the test goes on without touching a real control.
    std::uint32_t IdOf(const std::u16string& name)
    {
        for (const ControlInfo& info : List())
            if (info.name == name) return info.id;
        ADD_FAILURE() << "no control " << Narrow(name);
        return 0;
    }

    ScriptedCameraDevice device;
    std::unique_ptr<CameraControls> controls;
};

TEST_F(MfControls, ListsWhatTheDeviceAnswersForWithAutoSwitchesFirst)
{
    // Step 0 from the device is listed as step 1. Brightness has no caps, so it gets no auto
    // switch.
    device.Script(Face::ProcAmp, VideoProcAmp_Brightness) = {
        .minimum = -64, .maximum = 64, .step = 0, .defaultValue = 0, .value = 10};
    // Gamma's range query fails, so Gamma is left out of the list.
    device.Script(Face::ProcAmp, VideoProcAmp_Gamma).rangeResult = E_NOTIMPL;
    // With both caps bits, White Balance is listed twice. First comes a Boolean auto switch, which
    // reads 1 because flags hold kAuto. Then comes the value, marked inactive while automatic.
    device.Script(Face::ProcAmp, VideoProcAmp_WhiteBalance) = {.minimum = 2800,
                                                               .maximum = 6500,
                                                               .step = 10,
                                                               .defaultValue = 4600,
                                                               .caps = kAuto | kManual,
                                                               .value = 5000,
                                                               .flags = kAuto};
    // Exposure's flags hold kManual, so its switch reads 0 and the value stays active. Controls
    // from the camera interface land in the Camera group, after all the amplifier ones.
    device.Script(Face::Camera, CameraControl_Exposure) = {.minimum = -11,
                                                           .maximum = -2,
                                                           .step = 1,
                                                           .defaultValue = -6,
                                                           .caps = kAuto | kManual,
                                                           .value = -5,
                                                           .flags = kManual};
    ASSERT_EQ(Open(), kOk);

    // Each auto switch here comes right before its value control and differs from it only in
    // ControlId's last argument. In both cases its range is 0..1 with default 1, whatever the
    // device's own default is.
    const std::vector<ControlInfo> expected = {
        {.id = ControlId(kProcAmpControls, VideoProcAmp_Brightness, false),
         .name = u"Brightness",
         .minimum = -64,
         .maximum = 64,
         .step = 1,
         .defaultValue = 0,
         .value = 10,
         .menu = {}},
        {.id = ControlId(kProcAmpControls, VideoProcAmp_WhiteBalance, true),
         .name = u"White Balance, Auto",
         .kind = ControlKind::Boolean,
         .maximum = 1,
         .defaultValue = 1,
         .value = 1,
         .menu = {}},
        {.id = ControlId(kProcAmpControls, VideoProcAmp_WhiteBalance, false),
         .name = u"White Balance",
         .minimum = 2800,
         .maximum = 6500,
         .step = 10,
         .defaultValue = 4600,
         .value = 5000,
         .menu = {},
         .inactive = true},
        {.id = ControlId(kCameraControls, CameraControl_Exposure, true),
         .name = u"Exposure, Auto",
         .kind = ControlKind::Boolean,
         .group = ControlGroup::Camera,
         .maximum = 1,
         .defaultValue = 1,
         .value = 0,
         .menu = {}},
        {.id = ControlId(kCameraControls, CameraControl_Exposure, false),
         .name = u"Exposure",
         .group = ControlGroup::Camera,
         .minimum = -11,
         .maximum = -2,
         .step = 1,
         .defaultValue = -6,
         .value = -5,
         .menu = {}},
    };
    EXPECT_EQ(List(), expected);
}

TEST_F(MfControls, PowerLineFrequencyIsAMenuOfTheValuesItsRangeAllows)
{
    ASSERT_EQ(Open(), kOk);
    // Menu labels by value. The listed entries are those values that run from minimum to maximum
    // in steps of step.
    const MenuEntry disabled{0, u"Disabled"}, hz50{1, u"50 Hz"}, hz60{2, u"60 Hz"},
        automatic{3, u"Auto"};
    // Worked cases: 0..2 step 1 gives 0, 1, 2. Step 0 counts as 1, so 1..2 gives 50 Hz and 60 Hz.
    // 0..2 step 2 gives 0 and 2, skipping 50 Hz.
    const struct {
        LONG minimum, maximum, step;
        std::vector<MenuEntry> menu;
    } cases[] = {
        {0, 2, 1, {disabled, hz50, hz60}},
        {0, 3, 1, {disabled, hz50, hz60, automatic}},
        {1, 2, 0, {hz50, hz60}},
        {0, 2, 2, {disabled, hz60}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.minimum << ".." << c.maximum << " step " << c.step);
        // Rescripting the same key replaces the property, so each pass lists exactly one control.
        // Value 1 is reported as the menu's current value.
        device.Script(Face::ProcAmp, kPowerLineFrequency) = {
            .minimum = c.minimum, .maximum = c.maximum, .step = c.step, .value = 1};
        const std::vector<ControlInfo> list = List();
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(Narrow(list[0].name), "Power Line Frequency");
        EXPECT_EQ(list[0].kind, ControlKind::Menu);
        EXPECT_EQ(list[0].group, ControlGroup::Picture);
        EXPECT_EQ(list[0].value, 1);
        EXPECT_EQ(list[0].menu, c.menu);
    }
}

TEST_F(MfControls, KindAndReadOnlyFollowTheRange)
{
    ASSERT_EQ(Open(), kOk);
    // In these cases, Boolean appears only for Backlight Compensation over 0..1; Gain over the
    // same range stays Integer. Read-only goes with a 3..3 range and no auto cap, while Zoom's
    // 100..100 with kAuto stays writable.
    const struct {
        Face face;
        LONG property;
        LONG minimum, maximum, caps;
        const char16_t* name;
        ControlKind kind;
        bool readOnly;
    } cases[] = {
        {Face::ProcAmp, VideoProcAmp_BacklightCompensation, 0, 1, kManual,
         u"Backlight Compensation", ControlKind::Boolean, false},
        {Face::ProcAmp, VideoProcAmp_BacklightCompensation, 0, 2, kManual,
         u"Backlight Compensation", ControlKind::Integer, false},
        {Face::ProcAmp, VideoProcAmp_Gain, 0, 1, kManual, u"Gain", ControlKind::Integer, false},
        {Face::ProcAmp, VideoProcAmp_Sharpness, 3, 3, kManual, u"Sharpness", ControlKind::Integer,
         true},
        {Face::Camera, CameraControl_Zoom, 100, 100, kAuto | kManual, u"Zoom", ControlKind::Integer,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << Narrow(c.name) << " " << c.minimum << ".." << c.maximum);
        // Clearing the properties keeps earlier cases' controls out of the list. The loop still
        // matches by name because Zoom, with kAuto, also lists a "Zoom, Auto" switch.
        device.properties.clear();
        device.Script(c.face, c.property) = {
            .minimum = c.minimum, .maximum = c.maximum, .caps = c.caps, .value = c.minimum};
        bool found = false;
        for (const ControlInfo& info : List()) {
            if (info.name != c.name) continue;
            found = true;
            EXPECT_EQ(info.kind, c.kind);
            EXPECT_EQ(info.readOnly, c.readOnly);
        }
        EXPECT_TRUE(found);
    }
}

TEST_F(MfControls, GetsAndSetsMakeTheCallsWithTheirFlags)
{
    device.Script(Face::ProcAmp, VideoProcAmp_WhiteBalance) = {
        .minimum = 2800, .maximum = 6500, .caps = kAuto | kManual, .value = 5000, .flags = kAuto};
    device.Script(Face::Camera, CameraControl_Focus) = {
        .maximum = 250, .caps = kAuto | kManual, .value = 40, .flags = kManual};
    ASSERT_EQ(Open(), kOk);
    // Cases run in order on shared device state. Each auto-switch set sends the value left by the
    // set before it: 30 for Focus and 4000 for White Balance.
    const struct {
        const char16_t* control;
        std::int64_t value;
        SetCall call;
        std::int64_t valueAfter;  // of the property, as the value control reads it
    } cases[] = {
        {u"Focus", 30, {Face::Camera, CameraControl_Focus, 30, kManual}, 30},
        {u"Focus, Auto", 1, {Face::Camera, CameraControl_Focus, 30, kAuto}, 30},
        {u"White Balance", 4000, {Face::ProcAmp, VideoProcAmp_WhiteBalance, 4000, kManual}, 4000},
        {u"White Balance, Auto", 1, {Face::ProcAmp, VideoProcAmp_WhiteBalance, 4000, kAuto}, 4000},
        {u"White Balance, Auto",
         0,
         {Face::ProcAmp, VideoProcAmp_WhiteBalance, 4000, kManual},
         4000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << Narrow(c.control) << " = " << c.value);
        const std::uint32_t id = IdOf(c.control);
        // Cleared per case, so exactly the one device call that the set makes is compared.
        device.sets.clear();
        EXPECT_EQ(controls->SetControl(id, c.value), kOk);
        // Setting a value control sends kManual. Setting the switch to 1 resends the current value
        // with kAuto, and setting it to 0 resends it with kManual.
        EXPECT_EQ(device.sets, std::vector<SetCall>{c.call});
        std::int64_t read = -1;
        EXPECT_EQ(controls->GetControl(id, &read), kOk);
        EXPECT_EQ(read, c.value);
        // Clearing the low bit of a switch's id gives its value control's id, so this reads the
        // property's value as the value control sees it after the set.
        EXPECT_EQ(controls->GetControl(id & ~1u, &read), kOk);
        EXPECT_EQ(read, c.valueAfter);
    }
}

TEST_F(MfControls, DeviceFailuresComeBackAsTheDevicesCodes)
{
    // Two distinct Win32 codes, so the result of each path can be told apart.
    constexpr HRESULT kRefused = HRESULT_FROM_WIN32(ERROR_GEN_FAILURE);
    constexpr HRESULT kUnreadable = HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED);
    // Only caps are scripted, so Contrast gets both a value control and an auto switch.
    device.Script(Face::ProcAmp, VideoProcAmp_Contrast).caps = kAuto | kManual;
    ASSERT_EQ(Open(), kOk);
    const std::uint32_t value = IdOf(u"Contrast");
    const std::uint32_t automatic = IdOf(u"Contrast, Auto");

    // Both the value set and the switch set reach the device and return its refusal unchanged.
    device.Script(Face::ProcAmp, VideoProcAmp_Contrast).setResult = kRefused;
    EXPECT_EQ(controls->SetControl(value, 7), kRefused);
    EXPECT_EQ(controls->SetControl(automatic, 1), kRefused);

    device.Script(Face::ProcAmp, VideoProcAmp_Contrast).getResult = kUnreadable;
    // Cleared so the check below sees only the sets tried after reads began failing.
    device.sets.clear();
    std::int64_t read = 0;
    EXPECT_EQ(controls->GetControl(value, &read), kUnreadable);
    EXPECT_EQ(controls->GetControl(automatic, &read), kUnreadable);
    // The switch cannot keep a value it could not read, so it sets nothing.
    EXPECT_EQ(controls->SetControl(automatic, 0), kUnreadable);
    EXPECT_TRUE(device.sets.empty());
}

TEST_F(MfControls, RefusesIdsAndValuesItDoesNotHandOut)
{
    // Without the camera interface, a camera id names an interface the device lacks.
    device.offersCamera = false;
    device.Script(Face::ProcAmp, VideoProcAmp_Gain).caps = kAuto | kManual;
    ASSERT_EQ(Open(), kOk);
    const std::uint32_t gain = IdOf(u"Gain");
    // Ids outside what listing handed out fail both ways with kInvalidArg. For a real id with a
    // bad value only the set fails: the switch takes only 0 or 1, and a value must fit the
    // device's 32-bit LONG.
    const struct {
        const char* what;
        std::uint32_t id;
        std::int64_t value;
        bool idIsOurs;  // then only the value is wrong, and the id reads
    } cases[] = {
        {"id 0", 0, 1, false},
        {"a third part", gain + 2, 1, false},
        {"colour enable, not shown", ControlId(kProcAmpControls, VideoProcAmp_ColorEnable, false),
         1, false},
        {"an interface the device lacks", ControlId(kCameraControls, CameraControl_Pan, false), 1,
         false},
        {"an unknown interface", ControlId(3, VideoProcAmp_Gain, false), 1, false},
        {"an auto switch to 2", gain | 1, 2, true},
        {"a value past 32 bits", gain, std::int64_t{1} << 32, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::int64_t read = 0;
        EXPECT_EQ(controls->GetControl(c.id, &read), c.idIsOurs ? kOk : kInvalidArg);
        EXPECT_EQ(controls->SetControl(c.id, c.value), kInvalidArg);
    }
    // No refused call may reach the device.
    EXPECT_TRUE(device.sets.empty());
}

TEST_F(MfControls, ListingFailsOnlyWhenTheDeviceIsGone)
{
    ASSERT_EQ(Open(), kOk);
    const struct {
        // Pointer to the ScriptedProperty result that fails, so one table can fail either the get
        // or the range query of Contrast.
        HRESULT ScriptedProperty::*call;
        HRESULT failure;
        HResult listing;
        std::vector<std::string> names;
    } cases[] = {
        {&ScriptedProperty::getResult, E_FAIL, kOk, {"Brightness", "Pan"}},
        {&ScriptedProperty::rangeResult, kPropertyUnsupported, kOk, {"Brightness", "Pan"}},
        {&ScriptedProperty::rangeResult, MF_E_SHUTDOWN, kShutdown, {}},
        {&ScriptedProperty::getResult,
         HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED),
         kDeviceNotConnected,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.failure);
        device.properties.clear();
        // Scripting without assigning makes the device answer for the property with defaults.
        device.Script(Face::ProcAmp, VideoProcAmp_Brightness);
        device.Script(Face::ProcAmp, VideoProcAmp_Contrast).*c.call = c.failure;
        device.Script(Face::Camera, CameraControl_Pan);
        // Starts non-empty, so the check shows the output is replaced rather than appended to, and
        // left empty when listing fails.
        std::vector<ControlInfo> list(1);
        // A plain get failure or an unsupported range only drops Contrast. A shut-down or
        // disconnected device ends the listing with the matching capture code.
        EXPECT_EQ(controls->ListControls(&list), c.listing);
        EXPECT_EQ(Names(list), c.names);
    }
}

// After a change the dialog reads back only what a change can change: each
// property's value and auto flag (Get), never its range again.
TEST_F(MfControls, ReadsTheStatesBackWithoutTheRanges)
{
    device.Script(Face::ProcAmp, VideoProcAmp_Brightness) = {.value = 10};
    device.Script(Face::ProcAmp, VideoProcAmp_Sharpness) = {.minimum = 3, .maximum = 3, .value = 3};
    device.Script(Face::Camera, CameraControl_Focus) = {
        .maximum = 250, .caps = kAuto | kManual, .value = 40, .flags = kManual};
    ASSERT_EQ(Open(), kOk);
    const std::uint32_t brightness = IdOf(u"Brightness");
    const std::uint32_t sharpness = IdOf(u"Sharpness");
    const std::uint32_t focusAuto = IdOf(u"Focus, Auto");
    const std::uint32_t focus = IdOf(u"Focus");
    // Pan is never scripted, and brightness + 2 was never handed out; both are left out of the
    // states.
    const std::uint32_t pan = ControlId(kCameraControls, CameraControl_Pan, false);  // unanswered
    const std::vector<std::uint32_t> ids = {brightness, sharpness, pan,
                                            focusAuto,  focus,     brightness + 2};

    // The device changed meanwhile, and would no longer tell its ranges.
    device.Script(Face::ProcAmp, VideoProcAmp_Brightness).value = 20;
    device.Script(Face::Camera, CameraControl_Focus).value = 55;
    device.Script(Face::Camera, CameraControl_Focus).flags = kAuto;
    // Every range query now fails, so a kOk result shows that ReadStates asks only for values and
    // flags. Sharpness's read-only mark must therefore come from the listing.
    for (auto& [key, property] : device.properties) property.rangeResult = E_UNEXPECTED;
    // Starts with a stale entry to show that the states are replaced.
    std::vector<ControlState> states(1);
    EXPECT_EQ(controls->ReadStates(ids, &states), kOk);
    EXPECT_EQ(states, (std::vector<ControlState>{{brightness, 20, false, false},
                                                 {sharpness, 3, true, false},
                                                 {focusAuto, 1, false, false},
                                                 {focus, 55, false, true}}))
        << "a property the device does not answer for, and an id not handed out, left out";

    // These cases fail Sharpness's get. A plain failure drops just Sharpness, while a disconnected
    // or shut-down device gives its code and no states.
    const struct {
        HRESULT failure;
        HResult result;
        std::vector<std::uint32_t> read;
    } cases[] = {
        {E_FAIL, kOk, {brightness, focusAuto, focus}},
        {HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED), kDeviceNotConnected, {}},
        {MF_E_SHUTDOWN, kShutdown, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.failure);
        device.Script(Face::ProcAmp, VideoProcAmp_Sharpness).getResult = c.failure;
        EXPECT_EQ(controls->ReadStates(ids, &states), c.result);
        std::vector<std::uint32_t> read;
        for (const ControlState& state : states) read.push_back(state.id);
        EXPECT_EQ(read, c.read);
    }
    // A null output is refused.
    EXPECT_EQ(controls->ReadStates(ids, nullptr), kNullPointer);
}

TEST_F(MfControls, OffersTheInterfacesTheDeviceHas)
{
    device.Script(Face::ProcAmp, VideoProcAmp_Brightness);
    device.Script(Face::Camera, CameraControl_Pan);
    const struct {
        bool procAmp, camera;
        HResult result;
        std::vector<std::string> names;
    } cases[] = {
        {true, true, kOk, {"Brightness", "Pan"}},
        {true, false, kOk, {"Brightness"}},
        {false, true, kOk, {"Pan"}},
        {false, false, kNoInterface, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "amplifier " << c.procAmp << ", camera " << c.camera);
        device.offersProcAmp = c.procAmp;
        device.offersCamera = c.camera;
        // Open reassigns controls on each pass, destroying the previous object. With neither
        // interface it fails with kNoInterface and leaves controls null.
        EXPECT_EQ(Open(), c.result);
        ASSERT_EQ(controls != nullptr, c.result == kOk);
        if (controls) {
            EXPECT_EQ(Names(List()), c.names);
        }
    }
}

// The program's path: the source hands the controls out, and they keep
// calling the device after the source's owner has shut it down and let go.
TEST_F(MfControls, SourceHandsOutControlsThatOutliveIt)
{
    device.Script(Face::ProcAmp, VideoProcAmp_Brightness);
    SourceHandle source(
        std::make_unique<mf::MfSource>(ComPtr<IMFMediaSource>(device.NewSourceReference())));
    ASSERT_EQ(source.get()->GetControls(&controls), kOk);
    ASSERT_TRUE(controls);
    const std::uint32_t brightness = IdOf(u"Brightness");

    // Destroying the source handle shuts the source down. The controls still exist, every call on
    // them then reports kShutdown, and TearDown still demands balanced references.
    source.reset();
    std::vector<ControlInfo> list;
    EXPECT_EQ(controls->ListControls(&list), kShutdown);
    std::int64_t read = 0;
    EXPECT_EQ(controls->GetControl(brightness, &read), kShutdown);
    EXPECT_EQ(controls->SetControl(brightness, 1), kShutdown);
}

TEST_F(MfControls, SourceWithoutTheInterfacesHasNone)
{
    device.offersProcAmp = false;
    device.offersCamera = false;
    SourceHandle source(
        std::make_unique<mf::MfSource>(ComPtr<IMFMediaSource>(device.NewSourceReference())));
    // A source whose device has neither interface hands out no controls.
    EXPECT_EQ(source.get()->GetControls(&controls), kNoInterface);
    EXPECT_FALSE(controls);
}

TEST(MfControlsQuery, ASystemObjectWithoutTheInterfacesHasNoControls)
{
    // A real attribute store from Media Foundation, which answers for neither control interface.
    // MFStartup must come first, and the store is released before MFShutdown.
    ASSERT_EQ(MFStartup(MF_VERSION, MFSTARTUP_FULL), S_OK);
    ComPtr<IMFAttributes> store;
    ASSERT_EQ(MFCreateAttributes(store.Put(), 1), S_OK);
    auto controls = std::unique_ptr<CameraControls>();
    EXPECT_EQ(mf::CreateCameraControls(store.Get(), &controls), kNoInterface);
    EXPECT_FALSE(controls);
    store.Reset();
    MFShutdown();
}

}  // namespace
