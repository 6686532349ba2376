#include "V4l2Controls.h"

#include "ControlRules.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace capture::v4l2 {

namespace {

constexpr std::uint32_t kWalkFlags = V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND;
constexpr std::int64_t kMaxMenuEntries = 1024;

// Asks for the control after this one.
v4l2_query_ext_ctrl NextQuery(const v4l2_query_ext_ctrl& current)
{
    v4l2_query_ext_ctrl next{};
    next.id = current.id | kWalkFlags;
    return next;
}

}  // namespace

HResult V4l2Controls::ExtControls(unsigned long request, v4l2_ext_control* controls,
                                  std::uint32_t count)
{
    v4l2_ext_controls set{};
    set.which = V4L2_CTRL_WHICH_CUR_VAL;
    set.count = count;
    set.controls = controls;
    return device_->Ioctl(request, &set);
}

HResult V4l2Controls::ReadMenu(const v4l2_query_ext_ctrl& query, ControlInfo* info)
{
    // Menu indices are 32-bit and never negative, whatever range the driver reports.
    const std::int64_t first = std::max<std::int64_t>(query.minimum, 0);
    // No camera has menus this long; a driver reporting more does not get to
    // hold the window for billions of queries.
    const std::int64_t last = std::min<std::int64_t>(query.maximum, first + kMaxMenuEntries - 1);
    for (std::int64_t index = first; index <= last; ++index) {
        v4l2_querymenu item{};
        item.id = query.id;
        item.index = static_cast<std::uint32_t>(index);
        int error = 0;
        const HResult hr = device_->Ioctl(VIDIOC_QUERYMENU, &item, &error);
        // Indices the driver skips are gaps in the menu, not failures.
        if (error == EINVAL) continue;
        if (Failed(hr)) return hr;
        info->menu.push_back(DescribeMenuEntry(info->kind, item));
    }
    return kOk;
}

HResult V4l2Controls::Walk(std::vector<ListedControl>* listed)
{
    v4l2_query_ext_ctrl query{};
    query.id = kWalkFlags;
    for (;;) {
        const std::uint32_t after = query.id & ~kWalkFlags;
        int error = 0;
        const HResult hr = device_->Ioctl(VIDIOC_QUERY_EXT_CTRL, &query, &error);
        // EINVAL past the last control; ENOTTY from a driver without controls.
        if (error == EINVAL || error == ENOTTY) return kOk;
        if (Failed(hr)) return hr;
        // A driver that does not move on would keep the walk going for ever.
        if (after != 0 && query.id <= after) return kOk;

        std::optional<ControlInfo> info = DescribeControl(query);
        if (info && (info->kind == ControlKind::Menu || info->kind == ControlKind::IntegerMenu)) {
            // A menu the device fails to describe is left out, as a value it
            // fails to read is; a device that is gone fails the listing.
            const HResult menu = ReadMenu(query, &*info);
            if (IsDeviceGone(menu)) return menu;
            if (Failed(menu)) info.reset();
        }
        if (info) {
            const bool readable = HasReadableValue(query);
            // Nothing to read: a button has no value.
            if (!readable) info->value = 0;
            listed->push_back({std::move(*info), query.type, readable});
        }
        query = NextQuery(query);
    }
}

HResult V4l2Controls::ListControls(std::vector<ControlInfo>* controls)
{
    if (controls == nullptr) return kNullPointer;
    controls->clear();
    std::vector<ListedControl> listed;
    if (HResult hr = Walk(&listed); Failed(hr)) return hr;
    const auto read = [this](v4l2_ext_control* controls, std::uint32_t count) {
        return ExtControls(VIDIOC_G_EXT_CTRLS, controls, count);
    };
    if (HResult hr = ReadControlValues(&listed, read); Failed(hr)) return hr;

    std::unordered_map<std::uint32_t, std::uint32_t> types;
    for (ListedControl& control : listed) {
        types[control.info.id] = control.type;
        controls->push_back(std::move(control.info));
    }
    std::lock_guard<std::mutex> guard(typesMutex_);
    types_ = std::move(types);
    return kOk;
}

HResult V4l2Controls::TypeOf(std::uint32_t id, std::uint32_t* type)
{
    {
        std::lock_guard<std::mutex> guard(typesMutex_);
        if (auto known = types_.find(id); known != types_.end()) {
            *type = known->second;
            return kOk;
        }
    }
    // The walk's flags would make the query answer for another control.
    if ((id & kWalkFlags) != 0) return kInvalidArg;
    v4l2_query_ext_ctrl query{};
    query.id = id;
    if (HResult hr = device_->Ioctl(VIDIOC_QUERY_EXT_CTRL, &query); Failed(hr)) return hr;
    if (query.id != id || !DescribeControl(query)) return kInvalidArg;
    *type = query.type;
    std::lock_guard<std::mutex> guard(typesMutex_);
    types_[id] = query.type;
    return kOk;
}

HResult V4l2Controls::GetControl(std::uint32_t id, std::int64_t* value)
{
    if (value == nullptr) return kNullPointer;
    *value = 0;
    std::uint32_t type = 0;
    if (HResult hr = TypeOf(id, &type); Failed(hr)) return hr;
    v4l2_ext_control control{};
    control.id = id;
    if (HResult hr = ExtControls(VIDIOC_G_EXT_CTRLS, &control, 1); Failed(hr)) return hr;
    *value = ControlValue(type, control);
    return kOk;
}

HResult V4l2Controls::SetControl(std::uint32_t id, std::int64_t value)
{
    std::uint32_t type = 0;
    if (HResult hr = TypeOf(id, &type); Failed(hr)) return hr;
    v4l2_ext_control control{};
    control.id = id;
    if (HResult hr = PutControlValue(type, value, &control); Failed(hr)) return hr;
    return ExtControls(VIDIOC_S_EXT_CTRLS, &control, 1);
}

}  // namespace capture::v4l2
