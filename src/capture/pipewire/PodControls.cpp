/*
 * Turns PipeWire PropInfo objects into the layer's control descriptions and lays the current Props
 * values over them. It also builds the Props object that sets one control. A PropInfo is kept only
 * if it has a single id, a name, and a type that reads as a boolean, a labelled menu, a range or
 * an enum. The SPA value type is stored, so a later set writes a pod of the same type. Only Bool,
 * Int and Long values are read or written.
 */
#include "PodControls.h"

#include "PodReading.h"
#include "capture/TextConvert.h"

#include <linux/videodev2.h>
#include <spa/param/param.h>
#include <spa/param/props.h>
#include <spa/pod/builder.h>

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>

namespace capture::pipewire {

namespace {

// Names used only when the node gives neither a description nor a name.
struct KnownProp {
    std::uint32_t id;
    const char16_t* name;
};

constexpr KnownProp kKnownProps[] = {
    {SPA_PROP_brightness, u"Brightness"},
    {SPA_PROP_contrast, u"Contrast"},
    {SPA_PROP_saturation, u"Saturation"},
    {SPA_PROP_hue, u"Hue"},
    {SPA_PROP_gamma, u"Gamma"},
    {SPA_PROP_exposure, u"Exposure"},
    {SPA_PROP_gain, u"Gain"},
    {SPA_PROP_sharpness, u"Sharpness"},
};

std::u16string KnownName(std::uint32_t id)
{
    for (const KnownProp& prop : kKnownProps) {
        if (prop.id == id) return prop.name;
    }
    return {};
}

ControlGroup GroupOfProp(std::uint32_t id)
{
    // Exposure is the one standard prop placed in the camera group. Any other id goes to the
    // picture group unless it is a custom id whose V4L2 class is camera.
    if (id == SPA_PROP_exposure) return ControlGroup::Camera;
    // The V4L2 node numbers the controls it has no name for after its V4L2 id.
    if (id >= SPA_PROP_START_CUSTOM &&
        V4L2_CTRL_ID2WHICH(id - SPA_PROP_START_CUSTOM) == V4L2_CTRL_CLASS_CAMERA) {
        return ControlGroup::Camera;
    }
    return ControlGroup::Picture;
}

std::u16string TextOf(const spa_pod* value)
{
    const char* text = nullptr;
    // A null pod, a pod that is not a string, or a null text each give an empty string, which
    // callers treat as no name.
    if (value == nullptr || spa_pod_get_string(value, &text) < 0 || text == nullptr) return {};
    return Utf8ToUtf16(text);
}

bool IsNumberType(std::uint32_t type)
{
    // Only Int and Long count as numbers; NumberAt widens both to 64 bits.
    return type == SPA_TYPE_Int || type == SPA_TYPE_Long;
}

std::int64_t NumberAt(const PodValues& values, std::uint32_t type, std::uint32_t index)
{
    return type == SPA_TYPE_Long ? values.At<std::int64_t>(index) : values.At<std::int32_t>(index);
}

std::optional<PodValues> NumbersOf(const spa_pod* value, std::uint32_t type)
{
    return ValuesOf(value, type,
                    type == SPA_TYPE_Long ? sizeof(std::int64_t) : sizeof(std::int32_t));
}

// The type the value (or a choice's values) has.
std::uint32_t ValueType(const spa_pod* value)
{
    if (value->type != SPA_TYPE_Choice) return value->type;
    // A choice too short to hold its body gives None, which no caller accepts.
    if (value->size < sizeof(spa_pod_choice_body)) return SPA_TYPE_None;
    return reinterpret_cast<const spa_pod_choice*>(value)->body.child.type;
}

// The (number, label) pairs of a labels struct, up to the first that is not one.
std::vector<MenuEntry> MenuOfLabels(const spa_pod* labels)
{
    std::vector<MenuEntry> menu;
    if (labels == nullptr || !spa_pod_is_struct(labels)) return menu;
    const void* body = SPA_POD_BODY_CONST(labels);
    const std::uint32_t size = SPA_POD_BODY_SIZE(labels);
    const spa_pod* number = nullptr;
    // Items are read in pairs: a number, then its label. number holds the first of a pair until
    // its label comes.
    for (auto item = static_cast<const spa_pod*>(body); spa_pod_is_inside(body, size, item);
         item = static_cast<const spa_pod*>(spa_pod_next(item))) {
        if (number == nullptr) {
            number = item;
            continue;
        }
        const std::optional<PodValues> value = NumbersOf(number, number->type);
        const char* text = nullptr;
        // The first bad pair ends the menu, and pairs read before it are kept; a trailing number
        // without a label is dropped.
        if (!IsNumberType(number->type) || !value || value->choice != SPA_CHOICE_None ||
            spa_pod_get_string(item, &text) < 0 || text == nullptr) {
            break;
        }
        menu.push_back({NumberAt(*value, number->type, 0), Utf8ToUtf16(text)});
        number = nullptr;
    }
    return menu;
}

// Kind, range and default from the type (and labels) the node gave.
bool DescribeValues(const spa_pod* type, const spa_pod* labels, PodControl* control)
{
    ControlInfo& info = control->info;
    const std::uint32_t valueType = ValueType(type);
    control->valueType = valueType;

    if (valueType == SPA_TYPE_Bool) {
        const std::optional<PodValues> values = ValuesOf(type, SPA_TYPE_Bool, sizeof(std::int32_t));
        if (!values) return false;
        info.kind = ControlKind::Boolean;
        info.minimum = 0;
        info.maximum = 1;
        // The boolean's default is its first value, normalised to 0 or 1.
        info.defaultValue = values->At<std::int32_t>(0) != 0 ? 1 : 0;
        return true;
    }
    if (!IsNumberType(valueType)) return false;
    const std::optional<PodValues> values = NumbersOf(type, valueType);
    if (!values) return false;
    // Index 0 is the default for a plain value and for every choice kind read below.
    info.defaultValue = NumberAt(*values, valueType, 0);

    if (labels != nullptr) {
        info.menu = MenuOfLabels(labels);
        // Labels that give no valid pair reject the control rather than fall back to a range.
        if (info.menu.empty()) return false;
        info.kind = ControlKind::Menu;
        // The bounds come from the labels, not from the type's range. For example, labels 0, 1 and
        // 2 give 0 to 2.
        const auto [low, high] = std::minmax_element(
            info.menu.begin(), info.menu.end(),
            [](const MenuEntry& a, const MenuEntry& b) { return a.value < b.value; });
        info.minimum = low->value;
        info.maximum = high->value;
        return true;
    }

    switch (values->choice) {
    case SPA_CHOICE_Range:
    case SPA_CHOICE_Step:
        // A Range holds default, minimum and maximum (three values); a Step adds the step as a
        // fourth.
        if (values->count < (values->choice == SPA_CHOICE_Step ? 4u : 3u)) return false;
        info.kind = ControlKind::Integer;
        info.minimum = NumberAt(*values, valueType, 1);
        info.maximum = NumberAt(*values, valueType, 2);
        if (info.minimum > info.maximum) return false;
        if (values->choice == SPA_CHOICE_Step) {
            // A step below 1 becomes 1.
            info.step = std::max<std::int64_t>(1, NumberAt(*values, valueType, 3));
        }
        return true;
    case SPA_CHOICE_Enum: {
        // Numbers to pick from without labels: each shown as itself.
        if (values->count < 2) return false;
        info.kind = ControlKind::IntegerMenu;
        for (std::uint32_t i = 1; i < values->count; ++i) {
            const std::int64_t number = NumberAt(*values, valueType, i);
            const std::string text = std::to_string(number);
            // to_string yields only ASCII digits and a minus sign, so widening byte by byte to
            // char16_t is exact.
            info.menu.push_back({number, std::u16string(text.begin(), text.end())});
        }
        const auto [low, high] = std::minmax_element(
            info.menu.begin(), info.menu.end(),
            [](const MenuEntry& a, const MenuEntry& b) { return a.value < b.value; });
        info.minimum = low->value;
        info.maximum = high->value;
        return true;
    }
    default:
        // A bare number has no range to show it in.
        return false;
    }
}

}  // namespace

std::optional<PodControl> ControlOfPropInfo(const spa_pod* propInfo)
{
    if (propInfo == nullptr || !spa_pod_is_object_type(propInfo, SPA_TYPE_OBJECT_PropInfo)) {
        return std::nullopt;
    }
    const std::optional<PodValues> id =
        ValuesOf(PropValue(propInfo, SPA_PROP_INFO_id), SPA_TYPE_Id, sizeof(std::uint32_t));
    const spa_pod* type = PropValue(propInfo, SPA_PROP_INFO_type);
    // The id must be a single plain Id. A choice of ids, or a missing type, rejects the PropInfo.
    if (!id || id->choice != SPA_CHOICE_None || type == nullptr) return std::nullopt;

    PodControl control;
    ControlInfo& info = control.info;
    info.id = id->At<std::uint32_t>(0);
    info.name = TextOf(PropValue(propInfo, SPA_PROP_INFO_description));
    // The name falls back from description to name to the built-in table. A control with none of
    // them is dropped.
    if (info.name.empty()) info.name = TextOf(PropValue(propInfo, SPA_PROP_INFO_name));
    if (info.name.empty()) info.name = KnownName(info.id);
    if (info.name.empty()) return std::nullopt;
    info.group = GroupOfProp(info.id);
    if (!DescribeValues(type, PropValue(propInfo, SPA_PROP_INFO_labels), &control)) {
        return std::nullopt;
    }
    // The value starts at the default until OverlayPropsValues lays a current value over it.
    info.value = info.defaultValue;
    return control;
}

void OverlayPropsValues(const spa_pod* props, std::vector<PodControl>* controls)
{
    if (props == nullptr || controls == nullptr ||
        !spa_pod_is_object_type(props, SPA_TYPE_OBJECT_Props)) {
        return;
    }
    const auto* object = reinterpret_cast<const spa_pod_object*>(props);
    const spa_pod_prop* prop = nullptr;
    SPA_POD_OBJECT_FOREACH(object, prop)
    {
        // Controls are matched to props by id; props that match no control are skipped.
        const auto control =
            std::find_if(controls->begin(), controls->end(),
                         [prop](const PodControl& c) { return c.info.id == prop->key; });
        if (control == controls->end()) continue;
        const std::uint32_t type = ValueType(&prop->value);
        // A value of any other type leaves the control's value as it was.
        if (type == SPA_TYPE_Bool) {
            const std::optional<PodValues> value =
                ValuesOf(&prop->value, SPA_TYPE_Bool, sizeof(std::int32_t));
            if (value) control->info.value = value->At<std::int32_t>(0) != 0 ? 1 : 0;
        } else if (IsNumberType(type)) {
            const std::optional<PodValues> value = NumbersOf(&prop->value, type);
            if (value) control->info.value = NumberAt(*value, type, 0);
        }
    }
}

const spa_pod* BuildSetProps(spa_pod_builder* builder, const PodControl& control,
                             std::int64_t value)
{
    const std::uint32_t type = control.valueType;
    if (type != SPA_TYPE_Bool && type != SPA_TYPE_Int && type != SPA_TYPE_Long) return nullptr;
    // An Int control takes only values that fit 32 bits; for example, 3000000000 gives null and
    // nothing is built.
    if (type == SPA_TYPE_Int && (value < std::numeric_limits<std::int32_t>::min() ||
                                 value > std::numeric_limits<std::int32_t>::max())) {
        return nullptr;
    }
    // The offsets before and after the object mark the bytes written here, which BuiltPod turns
    // into the returned pod.
    const std::uint32_t offset = BuilderOffset(builder);
    spa_pod_frame frame;
    spa_pod_builder_push_object(builder, &frame, SPA_TYPE_OBJECT_Props, SPA_PARAM_Props);
    spa_pod_builder_prop(builder, control.info.id, 0);
    switch (type) {
    case SPA_TYPE_Bool: spa_pod_builder_bool(builder, value != 0); break;
    case SPA_TYPE_Long: spa_pod_builder_long(builder, value); break;
    // The default case can only be Int, because every other type was rejected above.
    default: spa_pod_builder_int(builder, static_cast<std::int32_t>(value)); break;
    }
    spa_pod_builder_pop(builder, &frame);
    return BuiltPod(builder, offset, BuilderOffset(builder));
}

}  // namespace capture::pipewire
