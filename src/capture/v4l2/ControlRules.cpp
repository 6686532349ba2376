#include "ControlRules.h"

#include "capture/TextConvert.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

namespace capture::v4l2 {

namespace {

std::optional<ControlKind> KindOfType(std::uint32_t type)
{
    switch (type) {
    case V4L2_CTRL_TYPE_INTEGER:
    case V4L2_CTRL_TYPE_INTEGER64: return ControlKind::Integer;
    case V4L2_CTRL_TYPE_BOOLEAN: return ControlKind::Boolean;
    case V4L2_CTRL_TYPE_MENU: return ControlKind::Menu;
    case V4L2_CTRL_TYPE_INTEGER_MENU: return ControlKind::IntegerMenu;
    case V4L2_CTRL_TYPE_BUTTON: return ControlKind::Button;
    default: return std::nullopt;
    }
}

std::optional<ControlGroup> GroupOfId(std::uint32_t id)
{
    switch (V4L2_CTRL_ID2WHICH(id)) {
    case V4L2_CTRL_CLASS_USER: return ControlGroup::Picture;
    case V4L2_CTRL_CLASS_CAMERA: return ControlGroup::Camera;
    default: return std::nullopt;
    }
}

// The driver's fixed-size name fields need not end in a NUL.
template <std::size_t N>
std::u16string NameText(const char (&name)[N])
{
    return Utf8ToUtf16(std::string_view(name, strnlen(name, N)));
}
template <std::size_t N>
std::u16string NameText(const std::uint8_t (&name)[N])
{
    const char* text = reinterpret_cast<const char*>(name);
    return Utf8ToUtf16(std::string_view(text, strnlen(text, N)));
}

}  // namespace

std::optional<ControlInfo> DescribeControl(const v4l2_query_ext_ctrl& query)
{
    if ((query.flags & V4L2_CTRL_FLAG_DISABLED) != 0) return std::nullopt;
    // Arrays of a plain type (an INTEGER with dimensions) carry a payload too.
    if ((query.flags & V4L2_CTRL_FLAG_HAS_PAYLOAD) != 0 || query.nr_of_dims != 0) {
        return std::nullopt;
    }
    const std::optional<ControlKind> kind = KindOfType(query.type);
    const std::optional<ControlGroup> group = GroupOfId(query.id);
    if (!kind || !group) return std::nullopt;
    // A write-only value (relative pan and tilt, zoom speed) cannot be shown:
    // a slider would show a value the device never had, and could not send
    // the same value twice. Buttons are write-only by nature and stay.
    if ((query.flags & V4L2_CTRL_FLAG_WRITE_ONLY) != 0 && *kind != ControlKind::Button) {
        return std::nullopt;
    }

    ControlInfo info;
    info.id = query.id;
    info.name = NameText(query.name);
    info.kind = *kind;
    info.group = *group;
    info.minimum = query.minimum;
    info.maximum = query.maximum;
    // Drivers report 0 for types without steps (buttons, some menus); the
    // program steps integers by at least 1.
    constexpr auto kLargestStep =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    const std::uint64_t step = query.step;
    info.step = step == 0 ? 1 : static_cast<std::int64_t>(std::min(step, kLargestStep));
    info.defaultValue = query.default_value;
    // A grabbed control refuses every set (EBUSY) while another user or the
    // running stream holds it: to the program it is read-only until listed again.
    info.readOnly = (query.flags & (V4L2_CTRL_FLAG_READ_ONLY | V4L2_CTRL_FLAG_GRABBED)) != 0;
    info.inactive = (query.flags & V4L2_CTRL_FLAG_INACTIVE) != 0;
    return info;
}

bool HasReadableValue(const v4l2_query_ext_ctrl& query)
{
    return query.type != V4L2_CTRL_TYPE_BUTTON && (query.flags & V4L2_CTRL_FLAG_WRITE_ONLY) == 0;
}

MenuEntry DescribeMenuEntry(ControlKind kind, const v4l2_querymenu& item)
{
    MenuEntry entry;
    entry.value = item.index;
    if (kind == ControlKind::IntegerMenu) {
        const std::int64_t number = item.value;  // the struct is packed: copy before use
        const std::string text = std::to_string(number);
        entry.label.assign(text.begin(), text.end());
    } else {
        entry.label = NameText(item.name);
    }
    return entry;
}

HResult PutControlValue(std::uint32_t type, std::int64_t value, v4l2_ext_control* control)
{
    if (type == V4L2_CTRL_TYPE_INTEGER64) {
        control->value64 = value;
        return kOk;
    }
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
        return kInvalidArg;
    }
    control->value = static_cast<std::int32_t>(value);
    return kOk;
}

std::int64_t ControlValue(std::uint32_t type, const v4l2_ext_control& control)
{
    return type == V4L2_CTRL_TYPE_INTEGER64 ? control.value64 : control.value;
}

}  // namespace capture::v4l2

namespace capture::v4l2 {

HResult ReadControlValues(std::vector<ListedControl>* listed, const ReadControls& read)
{
    std::vector<v4l2_ext_control> values;
    for (const ListedControl& control : *listed) {
        if (!control.readable) continue;
        v4l2_ext_control value{};
        value.id = control.info.id;
        values.push_back(value);
    }
    if (values.empty()) return kOk;
    const HResult all = read(values.data(), static_cast<std::uint32_t>(values.size()));
    if (Succeeded(all)) {
        auto value = values.begin();
        for (ListedControl& control : *listed) {
            if (control.readable) control.info.value = ControlValue(control.type, *value++);
        }
        return kOk;
    }
    if (IsDeviceGone(all)) return all;

    std::vector<ListedControl> kept;
    for (ListedControl& control : *listed) {
        if (control.readable) {
            v4l2_ext_control value{};
            value.id = control.info.id;
            const HResult hr = read(&value, 1);
            if (IsDeviceGone(hr)) return hr;
            if (Failed(hr)) continue;
            control.info.value = ControlValue(control.type, value);
        }
        kept.push_back(std::move(control));
    }
    *listed = std::move(kept);
    return kOk;
}

}  // namespace capture::v4l2

namespace capture::v4l2 {

namespace {

constexpr std::int64_t kMaxMenuEntries = 1024;
constexpr std::int64_t kLastMenuIndex = std::numeric_limits<std::uint32_t>::max();
// Past the camera class the walk finds nothing the program shows.
constexpr std::uint32_t kLastShownId = V4L2_CTRL_CLASS_CAMERA | 0xffff;

// A failed call that says the device is gone, or that was not made at all
// (shut down, or found gone before); any other failure is one control's.
bool DeviceGone(HResult hr, int error)
{
    return Failed(hr) && (error == 0 || error == ENODEV);
}

// The standard control after id in the classes the program shows; 0 past the last.
std::uint32_t NextStandardId(std::uint32_t id)
{
    constexpr std::pair<std::uint32_t, std::uint32_t> kRanges[] = {
        {V4L2_CID_BASE, V4L2_CID_LASTP1 - 1},
        {V4L2_CID_CAMERA_CLASS_BASE + 1, V4L2_CID_CAMERA_SENSOR_ROTATION},
    };
    for (const auto& [first, last] : kRanges) {
        if (id < first) return first;
        if (id < last) return id + 1;
    }
    return 0;
}

// Where the walk goes on when the control after `after` fails its query, or
// there is none: asks the standard controls after it one by one. Gives the
// first that answers (query) or that is there but fails (error), 0 when there
// is none. EINVAL is "no such control" here; a control failing with it is not
// told apart, and the next one is asked. At the end of a healthy camera's
// list these are ids it does not have, which a driver answers from its own
// table without asking the camera.
std::uint32_t FindNextStandard(const QueryControl& ask, std::uint32_t after,
                               v4l2_query_ext_ctrl* query, HResult* hr, int* error)
{
    for (std::uint32_t id = NextStandardId(after); id != 0; id = NextStandardId(id)) {
        *query = {};
        query->id = id;
        *hr = ask(query, error);
        if (DeviceGone(*hr, *error) || *error != EINVAL) return id;
    }
    return 0;
}

}  // namespace

HResult ReadMenu(const v4l2_query_ext_ctrl& query, const QueryMenu& ask, ControlInfo* info)
{
    // Menu indices are 32-bit and never negative, whatever range the driver
    // reports; kept within them, the sum below cannot overflow.
    const std::int64_t first = std::max<std::int64_t>(query.minimum, 0);
    // No camera has menus this long; a driver reporting more does not get to
    // hold the window for billions of queries.
    const std::int64_t last = std::min<std::int64_t>(
        {query.maximum, kLastMenuIndex, std::min(first, kLastMenuIndex) + kMaxMenuEntries - 1});
    for (std::int64_t index = first; index <= last; ++index) {
        v4l2_querymenu item{};
        item.id = query.id;
        item.index = static_cast<std::uint32_t>(index);
        int error = 0;
        const HResult hr = ask(&item, &error);
        // Indices the driver skips are gaps in the menu, not failures.
        if (error == EINVAL) continue;
        if (DeviceGone(hr, error)) return hr;
        // Only this menu cannot be read, whatever code the error maps to.
        if (Failed(hr)) return kFail;
        info->menu.push_back(DescribeMenuEntry(info->kind, item));
    }
    return kOk;
}

HResult WalkControls(const QueryControl& ask, const QueryMenu& menu,
                     std::vector<ListedControl>* listed)
{
    // Every turn moves after on, so the walk ends with any driver.
    std::uint32_t after = 0;
    for (;;) {
        v4l2_query_ext_ctrl query{};
        query.id = after | kWalkFlags;
        int error = 0;
        HResult hr = ask(&query, &error);
        if (DeviceGone(hr, error)) return hr;
        // A driver without controls.
        if (error == ENOTTY) return kOk;
        if (Failed(hr)) {
            // Past the last control (EINVAL), or the control after this one
            // fails its query, which names no control: a webcam with one
            // control it implements badly (EINVAL, ERANGE, EBUSY, EIO, ...).
            // The walk goes on at the next standard control there is.
            after = FindNextStandard(ask, after, &query, &hr, &error);
            if (after == 0) return kOk;
            if (DeviceGone(hr, error)) return hr;
            if (Failed(hr) || query.id != after) continue;
        } else {
            // A driver that does not move on would keep the walk going for ever.
            if (query.id <= after) return kOk;
            after = query.id;
        }
        if (after > kLastShownId) return kOk;

        std::optional<ControlInfo> info = DescribeControl(query);
        if (info && (info->kind == ControlKind::Menu || info->kind == ControlKind::IntegerMenu)) {
            // A menu the device fails to describe is left out, as a value it
            // fails to read is; a device that is gone fails the listing.
            const HResult entries = ReadMenu(query, menu, &*info);
            if (IsDeviceGone(entries)) return entries;
            if (Failed(entries)) info.reset();
        }
        if (info) {
            const bool readable = HasReadableValue(query);
            // Nothing to read: a button has no value.
            if (!readable) info->value = 0;
            listed->push_back({std::move(*info), query.type, readable});
        }
    }
}

HResult ReadControlStates(const std::vector<std::uint32_t>& ids, const QueryControl& ask,
                          const ReadControls& read, std::vector<ListedControl>* states)
{
    states->clear();
    for (const std::uint32_t id : ids) {
        // The walk's flags would make the query answer for another control.
        if ((id & kWalkFlags) != 0) continue;
        v4l2_query_ext_ctrl query{};
        query.id = id;
        int error = 0;
        const HResult hr = ask(&query, &error);
        if (DeviceGone(hr, error)) return hr;
        if (Failed(hr) || query.id != id) continue;
        std::optional<ControlInfo> info = DescribeControl(query);
        if (!info) continue;
        // Nothing to read: a button has no value.
        info->value = 0;
        states->push_back({std::move(*info), query.type, HasReadableValue(query)});
    }
    return ReadControlValues(states, read);
}

}  // namespace capture::v4l2
