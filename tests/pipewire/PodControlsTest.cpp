/*
 * Tests the translation between PipeWire pods and the program's control records. ControlOfPropInfo
 * turns a PropInfo object into a PodControl or into nothing, OverlayPropsValues writes the values
 * of a Props object into the controls with matching ids, and BuildSetProps builds a one-property
 * Props object for a new value. Pods are built in a PodBuffer with the spa builder, laid out as a
 * V4L2 node writes them; malformed pods are made by copying a good one and shrinking sizes inside
 * the copy. ListedControls is the shared starting list for the overlay and set tests.
 */
#include "PodBuilding.h"
#include "capture/pipewire/PodControls.h"

#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <spa/param/param.h>
#include <spa/param/props.h>

#include <functional>
#include <optional>

using namespace capture;
using namespace capture::pipewire;
using podtest::Object;
using podtest::PodBuffer;

namespace {

// The number the V4L2 node gives a control it has no SPA name for.
constexpr std::uint32_t Custom(std::uint32_t v4l2Id)
{
    // For example, V4L2_CID_FOCUS_ABSOLUTE becomes SPA_PROP_START_CUSTOM plus that id, and
    // ControlOfPropInfo is expected to recognise the V4L2 control behind such an id.
    return SPA_PROP_START_CUSTOM + v4l2Id;
}

// A menu PropInfo as the V4L2 node writes it: an enum of the default alone,
// and the labels as (index, name) pairs.
const spa_pod* MenuPropInfo(spa_pod_builder* b, std::uint32_t id, const char* name,
                            std::int32_t defaultValue,
                            const std::vector<std::pair<std::int32_t, const char*>>& labels)
{
    // The offset is taken before the push, so that deref can find the finished object in the
    // builder's buffer.
    const std::uint32_t offset = b->state.offset;
    spa_pod_frame object;
    spa_pod_frame pairs;
    spa_pod_builder_push_object(b, &object, SPA_TYPE_OBJECT_PropInfo, SPA_PARAM_PropInfo);
    // The enum choice holds one value, its default; the alternatives are given only by the labels
    // that follow.
    spa_pod_builder_add(b, SPA_PROP_INFO_id, SPA_POD_Id(id),  //
                        SPA_PROP_INFO_type, SPA_POD_CHOICE_ENUM_Int(1, defaultValue),
                        SPA_PROP_INFO_name, SPA_POD_String(name), 0);
    // The labels property is a struct of alternating int and string pods, one pair for each menu
    // entry.
    spa_pod_builder_prop(b, SPA_PROP_INFO_labels, 0);
    spa_pod_builder_push_struct(b, &pairs);
    for (const auto& [index, label] : labels) {
        spa_pod_builder_int(b, index);
        spa_pod_builder_string(b, label);
    }
    spa_pod_builder_pop(b, &pairs);
    spa_pod_builder_pop(b, &object);
    return static_cast<const spa_pod*>(spa_pod_builder_deref(b, offset));
}

// The value starts at the default, which is what a control read from a PropInfo alone is expected
// to hold.
ControlInfo Info(std::uint32_t id, const char16_t* name, ControlKind kind, ControlGroup group,
                 std::int64_t minimum, std::int64_t maximum, std::int64_t step,
                 std::int64_t defaultValue, std::vector<MenuEntry> menu = {})
{
    ControlInfo info;
    info.id = id;
    info.name = name;
    info.kind = kind;
    info.group = group;
    info.minimum = minimum;
    info.maximum = maximum;
    info.step = step;
    info.defaultValue = defaultValue;
    info.value = defaultValue;
    info.menu = std::move(menu);
    return info;
}

// One case: a builder of the PropInfo pod and the control expected from it, where nullopt means
// the PropInfo is left out.
struct PropInfoCase {
    const char* name;
    std::function<const spa_pod*(spa_pod_builder*)> build;
    std::optional<PodControl> control;
};

TEST(PodControls, PropInfoOfEachKindIsAControl)
{
    const PropInfoCase cases[] = {
        {"integer",
         [](spa_pod_builder* b) {
             // A step choice gives minimum, maximum and step directly: 0 to 255 in steps of 1,
             // default 128, Picture group.
             return Object(b, SPA_TYPE_OBJECT_PropInfo, SPA_PARAM_PropInfo,  //
                           SPA_PROP_INFO_id, SPA_POD_Id(SPA_PROP_brightness),
                           SPA_PROP_INFO_type, SPA_POD_CHOICE_STEP_Int(128, 0, 255, 1),
                           SPA_PROP_INFO_name, SPA_POD_String("Brightness"));
         },
         PodControl{Info(SPA_PROP_brightness, u"Brightness", ControlKind::Integer,
                         ControlGroup::Picture, 0, 255, 1, 128),
                    SPA_TYPE_Int}},
        {"integer of the camera class, in steps",
         [](spa_pod_builder* b) {
             // The V4L2 camera-class focus id puts the control in the Camera group; its step of 5
             // is kept.
             return Object(b, SPA_TYPE_OBJECT_PropInfo, SPA_PARAM_PropInfo,  //
                           SPA_PROP_INFO_id, SPA_POD_Id(Custom(V4L2_CID_FOCUS_ABSOLUTE)),
                           SPA_PROP_INFO_type, SPA_POD_CHOICE_STEP_Int(0, 0, 250, 5),
                           SPA_PROP_INFO_name, SPA_POD_String("Focus (absolute)"));
         },
         PodControl{Info(Custom(V4L2_CID_FOCUS_ABSOLUTE), u"Focus (absolute)",
                         ControlKind::Integer, ControlGroup::Camera, 0, 250, 5, 0),
                    SPA_TYPE_Int}},
        {"boolean",
         [](spa_pod_builder* b) {
             // A boolean choice becomes 0 to 1 in steps of 1, with the default true read as 1, and
             // a Bool value type.
             return Object(b, SPA_TYPE_OBJECT_PropInfo, SPA_PARAM_PropInfo,  //
                           SPA_PROP_INFO_id, SPA_POD_Id(Custom(V4L2_CID_AUTO_WHITE_BALANCE)),
                           SPA_PROP_INFO_type, SPA_POD_CHOICE_Bool(true),
                           SPA_PROP_INFO_name, SPA_POD_String("White Balance, Automatic"));
         },
         PodControl{Info(Custom(V4L2_CID_AUTO_WHITE_BALANCE), u"White Balance, Automatic",
                         ControlKind::Boolean, ControlGroup::Picture, 0, 1, 1, 1),
                    SPA_TYPE_Bool}},
        {"menu",
         [](spa_pod_builder* b) {
             // The menu's range comes from the label indices, 0 to 2 here, and its default from
             // the single enum value.
             return MenuPropInfo(b, Custom(V4L2_CID_POWER_LINE_FREQUENCY),
                                 "Power Line Frequency", 1,
                                 {{0, "Disabled"}, {1, "50 Hz"}, {2, "60 Hz"}});
         },
         PodControl{Info(Custom(V4L2_CID_POWER_LINE_FREQUENCY), u"Power Line Frequency",
                         ControlKind::Menu, ControlGroup::Picture, 0, 2, 1, 1,
                         {{0, u"Disabled"}, {1, u"50 Hz"}, {2, u"60 Hz"}}),
                    SPA_TYPE_Int}},
        {"menu of the camera class with gaps",
         [](spa_pod_builder* b) {
             // With gaps in the labels the range runs from the first index to the last, 1 to 3,
             // and only the listed entries form the menu.
             return MenuPropInfo(b, Custom(V4L2_CID_EXPOSURE_AUTO), "Auto Exposure", 3,
                                 {{1, "Manual Mode"}, {3, "Aperture Priority Mode"}});
         },
         PodControl{Info(Custom(V4L2_CID_EXPOSURE_AUTO), u"Auto Exposure", ControlKind::Menu,
                         ControlGroup::Camera, 1, 3, 1, 3,
                         {{1, u"Manual Mode"}, {3, u"Aperture Priority Mode"}}),
                    SPA_TYPE_Int}},
        {"numbers to pick from without labels",
         [](spa_pod_builder* b) {
             // An enum of 4 values: the default 2, then 1, 2 and 4. With no labels it becomes an
             // IntegerMenu whose labels are the numbers themselves, ranging from 1 to 4.
             return Object(b, SPA_TYPE_OBJECT_PropInfo, SPA_PARAM_PropInfo,  //
                           SPA_PROP_INFO_id, SPA_POD_Id(Custom(V4L2_CID_USER_BASE + 0x1001)),
                           SPA_PROP_INFO_type, SPA_POD_CHOICE_ENUM_Int(4, 2, 1, 2, 4),
                           SPA_PROP_INFO_name, SPA_POD_String("Binning"));
         },
         PodControl{Info(Custom(V4L2_CID_USER_BASE + 0x1001), u"Binning",
                         ControlKind::IntegerMenu, ControlGroup::Picture, 1, 4, 1, 2,
                         {{1, u"1"}, {2, u"2"}, {4, u"4"}}),
                    SPA_TYPE_Int}},
        {"64-bit range",
         [](spa_pod_builder* b) {
             // A Long range gives a Long value type and a step of 1; these limits do not fit in 32
             // bits.
             return Object(b, SPA_TYPE_OBJECT_PropInfo, SPA_PARAM_PropInfo,  //
                           SPA_PROP_INFO_id, SPA_POD_Id(Custom(V4L2_CID_PAN_ABSOLUTE)),
                           SPA_PROP_INFO_type,
                           SPA_POD_CHOICE_RANGE_Long(std::int64_t{0}, std::int64_t{-36000000000},
                                                     std::int64_t{36000000000}),
                           SPA_PROP_INFO_name, SPA_POD_String("Pan, Absolute"));
         },
         PodControl{Info(Custom(V4L2_CID_PAN_ABSOLUTE), u"Pan, Absolute", ControlKind::Integer,
                         ControlGroup::Camera, -36000000000, 36000000000, 1, 0),
                    SPA_TYPE_Long}},
        // Later nodes give the name as a description; exposure is the camera's.
        {"described",
         [](spa_pod_builder* b) {
             // A description stands in for the missing name, and exposure goes in the Camera
             // group.
             return Object(b, SPA_TYPE_OBJECT_PropInfo, SPA_PARAM_PropInfo,  //
                           SPA_PROP_INFO_id, SPA_POD_Id(SPA_PROP_exposure),
                           SPA_PROP_INFO_type, SPA_POD_CHOICE_STEP_Int(156, 3, 2047, 1),
                           SPA_PROP_INFO_description, SPA_POD_String("Exposure Time, Absolute"));
         },
         PodControl{Info(SPA_PROP_exposure, u"Exposure Time, Absolute", ControlKind::Integer,
                         ControlGroup::Camera, 3, 2047, 1, 156),
                    SPA_TYPE_Int}},
        {"known id without a name",
         [](spa_pod_builder* b) {
             // A known SPA id without a name gets the name "Gain"; a range choice gives a step of
             // 1.
             return Object(b, SPA_TYPE_OBJECT_PropInfo, SPA_PARAM_PropInfo,  //
                           SPA_PROP_INFO_id, SPA_POD_Id(SPA_PROP_gain),
                           SPA_PROP_INFO_type, SPA_POD_CHOICE_RANGE_Int(10, 0, 100));
         },
         PodControl{Info(SPA_PROP_gain, u"Gain", ControlKind::Integer, ControlGroup::Picture, 0,
                         100, 1, 10),
                    SPA_TYPE_Int}},
        {"step of 0",
         [](spa_pod_builder* b) {
             // A step of 0 is read as a step of 1.
             return Object(b, SPA_TYPE_OBJECT_PropInfo, SPA_PARAM_PropInfo,  //
                           SPA_PROP_INFO_id, SPA_POD_Id(SPA_PROP_hue),
                           SPA_PROP_INFO_type, SPA_POD_CHOICE_STEP_Int(0, -180, 180, 0),
                           SPA_PROP_INFO_name, SPA_POD_String("Hue"));
         },
         PodControl{Info(SPA_PROP_hue, u"Hue", ControlKind::Integer, ControlGroup::Picture, -180,
                         180, 1, 0),
                    SPA_TYPE_Int}},
    };
    for (const PropInfoCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh buffer for each case, so no case's pod is built on top of another's.
        PodBuffer buffer;
        const spa_pod* propInfo = c.build(&buffer.builder);
        ASSERT_NE(propInfo, nullptr);
        // The whole optional is compared, value type included.
        EXPECT_EQ(ControlOfPropInfo(propInfo), c.control);
    }
}

TEST(PodControls, PropInfoThatCannotBeShownIsLeftOut)
{
    const PropInfoCase cases[] = {
        // The V4L2 node's own properties.
        {"device path",
         [](spa_pod_builder* b) {
             // The node's device property: its type is a string, not a choice.
             return Object(b, SPA_TYPE_OBJECT_PropInfo, SPA_PARAM_PropInfo,  //
                           SPA_PROP_INFO_id, SPA_POD_Id(SPA_PROP_device), SPA_PROP_INFO_name,
                           SPA_POD_String("The V4L2 device"), SPA_PROP_INFO_type,
                           SPA_POD_String("/dev/video0"));
         },
         std::nullopt},
        {"device fd, a bare number",
         [](spa_pod_builder* b) {
             // A bare Int type, not a choice, is left out as well.
             return Object(b, SPA_TYPE_OBJECT_PropInfo, SPA_PARAM_PropInfo,  //
                           SPA_PROP_INFO_id, SPA_POD_Id(SPA_PROP_deviceFd), SPA_PROP_INFO_name,
                           SPA_POD_String("The V4L2 fd"), SPA_PROP_INFO_type, SPA_POD_Int(-1));
         },
         std::nullopt},
        {"float",
         [](spa_pod_builder* b) {
             // Float controls are not taken.
             return Object(b, SPA_TYPE_OBJECT_PropInfo, SPA_PARAM_PropInfo,  //
                           SPA_PROP_INFO_id, SPA_POD_Id(SPA_PROP_gamma), SPA_PROP_INFO_type,
                           SPA_POD_CHOICE_RANGE_Float(1.0f, 0.1f, 3.0f), SPA_PROP_INFO_name,
                           SPA_POD_String("Gamma"));
         },
         std::nullopt},
        {"no id",
         [](spa_pod_builder* b) {
             // Without an id there is nothing to match values against.
             return Object(b, SPA_TYPE_OBJECT_PropInfo, SPA_PARAM_PropInfo,  //
                           SPA_PROP_INFO_type, SPA_POD_CHOICE_STEP_Int(128, 0, 255, 1),
                           SPA_PROP_INFO_name, SPA_POD_String("Brightness"));
         },
         std::nullopt},
        {"unknown id without a name",
         [](spa_pod_builder* b) {
             // Unlike gain above, a custom id without a name is left out, not given a name.
             return Object(b, SPA_TYPE_OBJECT_PropInfo, SPA_PARAM_PropInfo,  //
                           SPA_PROP_INFO_id, SPA_POD_Id(Custom(V4L2_CID_ZOOM_ABSOLUTE)),
                           SPA_PROP_INFO_type, SPA_POD_CHOICE_STEP_Int(0, 0, 10, 1));
         },
         std::nullopt},
        // The V4L2 node puts nothing in place of labels that overflow its buffer.
        {"menu without labels",
         [](spa_pod_builder* b) {
             // A None in place of the labels leaves a menu with no entries, which is left out.
             return Object(b, SPA_TYPE_OBJECT_PropInfo, SPA_PARAM_PropInfo,  //
                           SPA_PROP_INFO_id, SPA_POD_Id(Custom(V4L2_CID_COLORFX)),
                           SPA_PROP_INFO_type, SPA_POD_CHOICE_ENUM_Int(1, 0), SPA_PROP_INFO_name,
                           SPA_POD_String("Color Effects"), SPA_PROP_INFO_labels, SPA_POD_None());
         },
         std::nullopt},
        {"range upside down",
         [](spa_pod_builder* b) {
             // The default 5 lies inside a range whose minimum 10 is above its maximum 0.
             return Object(b, SPA_TYPE_OBJECT_PropInfo, SPA_PARAM_PropInfo,  //
                           SPA_PROP_INFO_id, SPA_POD_Id(SPA_PROP_contrast), SPA_PROP_INFO_type,
                           SPA_POD_CHOICE_RANGE_Int(5, 10, 0), SPA_PROP_INFO_name,
                           SPA_POD_String("Contrast"));
         },
         std::nullopt},
        {"another object",
         [](spa_pod_builder* b) {
             // Right props in a Props object rather than a PropInfo object.
             return Object(b, SPA_TYPE_OBJECT_Props, SPA_PARAM_Props,  //
                           SPA_PROP_INFO_id, SPA_POD_Id(SPA_PROP_brightness), SPA_PROP_INFO_type,
                           SPA_POD_CHOICE_STEP_Int(128, 0, 255, 1), SPA_PROP_INFO_name,
                           SPA_POD_String("Brightness"));
         },
         std::nullopt},
    };
    for (const PropInfoCase& c : cases) {
        SCOPED_TRACE(c.name);
        PodBuffer buffer;
        const spa_pod* propInfo = c.build(&buffer.builder);
        ASSERT_NE(propInfo, nullptr);
        EXPECT_EQ(ControlOfPropInfo(propInfo), c.control);
    }
    // A null pod gives nothing.
    EXPECT_EQ(ControlOfPropInfo(nullptr), std::nullopt);
}

// Labels that claim more than is there: the pairs up to the break are the
// menu; the type cut off leaves no control.
TEST(PodControls, MalformedPropInfoReadsNoFurtherThanItsPod)
{
    PodBuffer buffer;
    const spa_pod* menu =
        MenuPropInfo(&buffer.builder, Custom(V4L2_CID_POWER_LINE_FREQUENCY), "Power Line Frequency",
                     1, {{0, "Disabled"}, {1, "50 Hz"}, {2, "60 Hz"}});
    ASSERT_NE(menu, nullptr);
    {
        // Copying into 64-bit words keeps the pod 8-byte aligned, and the edits never touch the
        // original, which the second block needs intact.
        std::vector<std::uint64_t> copy = podtest::Copy(menu);
        auto* object = reinterpret_cast<spa_pod*>(copy.data());
        const spa_pod_prop* labels = spa_pod_find_prop(object, nullptr, SPA_PROP_INFO_labels);
        ASSERT_NE(labels, nullptr);
        // The last label's string now runs past the struct.
        auto* pairs = const_cast<spa_pod*>(&labels->value);
        // Cutting 8 bytes from the struct leaves the index 2 inside it but drops the body of the
        // string "60 Hz"; that pair is dropped whole, not kept with a broken label.
        pairs->size -= 8;
        const std::optional<PodControl> control = ControlOfPropInfo(object);
        ASSERT_TRUE(control.has_value());
        EXPECT_EQ(control->info.menu, (std::vector<MenuEntry>{{0, u"Disabled"}, {1, u"50 Hz"}}));
    }
    {
        std::vector<std::uint64_t> copy = podtest::Copy(menu);
        auto* object = reinterpret_cast<spa_pod*>(copy.data());
        // With the type's size cut, the choice cannot be read at all, so there is no control, not
        // even the menu.
        const spa_pod_prop* type = spa_pod_find_prop(object, nullptr, SPA_PROP_INFO_type);
        ASSERT_NE(type, nullptr);
        const_cast<spa_pod*>(&type->value)->size = 4;  // shorter than a choice's header
        EXPECT_EQ(ControlOfPropInfo(object), std::nullopt);
    }
}

// The controls of the cases above, as a listing holds them.
std::vector<PodControl> ListedControls()
{
    // The same controls as in the cases above, plus contrast from 0 to 95 with default 32, each
    // holding its default value.
    return {
        {Info(SPA_PROP_brightness, u"Brightness", ControlKind::Integer, ControlGroup::Picture, 0,
              255, 1, 128),
         SPA_TYPE_Int},
        {Info(Custom(V4L2_CID_AUTO_WHITE_BALANCE), u"White Balance, Automatic",
              ControlKind::Boolean, ControlGroup::Picture, 0, 1, 1, 1),
         SPA_TYPE_Bool},
        {Info(Custom(V4L2_CID_PAN_ABSOLUTE), u"Pan, Absolute", ControlKind::Integer,
              ControlGroup::Camera, -36000000000, 36000000000, 1, 0),
         SPA_TYPE_Long},
        {Info(SPA_PROP_contrast, u"Contrast", ControlKind::Integer, ControlGroup::Picture, 0, 95, 1,
              32),
         SPA_TYPE_Int},
    };
}

TEST(PodControls, PropsValuesOverlayTheControlsOfTheirIds)
{
    // As a later V4L2 node lists its Props: its own properties first, then
    // each control's value; here one for a control not listed, and a float
    // the controls do not take.
    PodBuffer buffer;
    // Zoom has no control in the list and should be skipped; contrast comes as a Float, which its
    // Int control does not take.
    const spa_pod* props = Object(
        &buffer.builder, SPA_TYPE_OBJECT_Props, SPA_PARAM_Props,  //
        SPA_PROP_device, SPA_POD_String("/dev/video0"), SPA_PROP_deviceName,
        SPA_POD_String("Webcam"), SPA_PROP_deviceFd, SPA_POD_Int(-1), SPA_PROP_brightness,
        SPA_POD_Int(200), Custom(V4L2_CID_AUTO_WHITE_BALANCE), SPA_POD_Bool(false),
        Custom(V4L2_CID_PAN_ABSOLUTE), SPA_POD_Long(std::int64_t{-7200000000}),
        Custom(V4L2_CID_ZOOM_ABSOLUTE), SPA_POD_Int(3), SPA_PROP_contrast, SPA_POD_Float(50.0f));
    ASSERT_NE(props, nullptr);

    std::vector<PodControl> controls = ListedControls();
    OverlayPropsValues(props, &controls);

    std::vector<PodControl> expected = ListedControls();
    // Brightness takes 200 and white balance's false becomes 0.
    expected[0].info.value = 200;
    expected[1].info.value = 0;
    // Pan is read from the Long pod whole, beyond 32 bits; contrast keeps its default of 32.
    expected[2].info.value = -7200000000;
    EXPECT_EQ(controls, expected);
}

TEST(PodControls, SetPropsCarriesTheValueInTheNodesType)
{
    const std::vector<PodControl> listed = ListedControls();
    // One case: an index into ListedControls, the value to set, the pod type expected, and the
    // value read back through OverlayPropsValues.
    const struct {
        std::size_t control;
        std::int64_t value;
        std::uint32_t podType;
        std::int64_t readBack;
    } cases[] = {
        {0, 42, SPA_TYPE_Int, 42},
        {3, -1, SPA_TYPE_Int, -1},
        {1, 0, SPA_TYPE_Bool, 0},
        {1, 5, SPA_TYPE_Bool, 1},
        {2, 36000000000, SPA_TYPE_Long, 36000000000},
    };
    // The last case stays beyond 32 bits, and setting a Bool control to 5 is expected to read back
    // as 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "control " << c.control << " value " << c.value);
        PodBuffer buffer;
        const PodControl& control = listed[c.control];
        const spa_pod* props = BuildSetProps(&buffer.builder, control, c.value);
        ASSERT_NE(props, nullptr);
        // The result must be a Props object, not a PropInfo object.
        ASSERT_TRUE(spa_pod_is_object_type(props, SPA_TYPE_OBJECT_Props));

        // One property, of the control's id, in the type the node takes.
        std::uint32_t count = 0;
        const spa_pod_prop* prop = nullptr;
        // Every property is counted, so an extra property, such as a device property copied along,
        // would fail the count below.
        SPA_POD_OBJECT_FOREACH(reinterpret_cast<const spa_pod_object*>(props), prop)
        {
            ++count;
            EXPECT_EQ(prop->key, control.info.id);
            EXPECT_EQ(prop->value.type, c.podType);
        }
        EXPECT_EQ(count, 1u);

        // Reading the built pod back through OverlayPropsValues checks the value as a node would
        // receive it.
        std::vector<PodControl> readBack = listed;
        OverlayPropsValues(props, &readBack);
        EXPECT_EQ(readBack[c.control].info.value, c.readBack);
    }
}

TEST(PodControls, SetPropsRefusesWhatItsTypeCannotHold)
{
    PodBuffer buffer;
    const PodControl brightness = ListedControls()[0];
    // 2^31 is one above the largest 32-bit int and -2^31 - 1 one below the smallest, so an Int
    // control refuses both and nothing is returned.
    EXPECT_EQ(BuildSetProps(&buffer.builder, brightness, std::int64_t{1} << 31), nullptr);
    EXPECT_EQ(BuildSetProps(&buffer.builder, brightness, -(std::int64_t{1} << 31) - 1), nullptr);
    PodControl untyped = brightness;
    // A control whose value type is Float cannot be set.
    untyped.valueType = SPA_TYPE_Float;
    EXPECT_EQ(BuildSetProps(&buffer.builder, untyped, 1), nullptr);

    // A buffer too small for the object.
    alignas(8) std::array<std::uint8_t, 24> small{};
    spa_pod_builder builder;
    spa_pod_builder_init(&builder, small.data(), small.size());
    EXPECT_EQ(BuildSetProps(&builder, brightness, 1), nullptr);
}

}  // namespace
