/*
 * Lists, reads and writes a device's controls through the extended-control ioctls, on the
 * CaptureDevice it shares with its source. ListControls walks every control and menu, reads their
 * current values in one request, and remembers each id's driver type. GetControl and SetControl
 * need that type to pick the value's field; TypeOf asks the driver about an id not yet seen and
 * remembers the answer. The types map has its own mutex, so it can be replaced by one call while
 * another reads it.
 */
#include "V4l2Controls.h"

#include "ControlRules.h"

#include <linux/videodev2.h>

#include <cstdint>

namespace capture::v4l2 {

HResult V4l2Controls::ExtControls(unsigned long request, v4l2_ext_control* controls,
                                  std::uint32_t count)
{
    v4l2_ext_controls set{};
    // Current values, not defaults; one request carries every control in the array.
    set.which = V4L2_CTRL_WHICH_CUR_VAL;
    set.count = count;
    set.controls = controls;
    return device_->Ioctl(request, &set);
}

HResult V4l2Controls::Query(v4l2_query_ext_ctrl* query, int* error)
{
    // error passes the raw error number back alongside the result code.
    return device_->Ioctl(VIDIOC_QUERY_EXT_CTRL, query, error);
}

HResult V4l2Controls::Walk(std::vector<ListedControl>* listed)
{
    const auto query = [this](v4l2_query_ext_ctrl* query, int* error) {
        return Query(query, error);
    };
    const auto menu = [this](v4l2_querymenu* item, int* error) {
        return device_->Ioctl(VIDIOC_QUERYMENU, item, error);
    };
    return WalkControls(query, menu, listed);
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

    // Built aside and swapped in under the lock, so the lock is held only briefly. Types learned
    // earlier for ids absent from this listing are dropped.
    std::unordered_map<std::uint32_t, std::uint32_t> types;
    for (ListedControl& control : listed) {
        types[control.info.id] = control.type;
        // info is moved out here; listed is not read afterwards.
        controls->push_back(std::move(control.info));
    }
    std::lock_guard<std::mutex> guard(typesMutex_);
    types_ = std::move(types);
    return kOk;
}

HResult V4l2Controls::ReadStates(const std::vector<std::uint32_t>& ids,
                                 std::vector<ControlState>* states)
{
    if (states == nullptr) return kNullPointer;
    states->clear();
    const auto query = [this](v4l2_query_ext_ctrl* query, int* error) {
        return Query(query, error);
    };
    const auto read = [this](v4l2_ext_control* controls, std::uint32_t count) {
        return ExtControls(VIDIOC_G_EXT_CTRLS, controls, count);
    };
    std::vector<ListedControl> now;
    if (HResult hr = ReadControlStates(ids, query, read, &now); Failed(hr)) return hr;
    for (const ListedControl& control : now) {
        const ControlInfo& info = control.info;
        // Only the id, the value and the read-only and inactive flags are returned; the rest of
        // the info is dropped.
        states->push_back({info.id, info.value, info.readOnly, info.inactive});
    }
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
    // A reply for a different id, or a control DescribeControl rejects, is refused, so only
    // controls a listing would show are accepted.
    if (query.id != id || !DescribeControl(query)) return kInvalidArg;
    *type = query.type;
    std::lock_guard<std::mutex> guard(typesMutex_);
    // Remembered until the next ListControls replaces the map.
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
    // A value PutControlValue cannot place for this type fails before the driver is asked.
    if (HResult hr = PutControlValue(type, value, &control); Failed(hr)) return hr;
    return ExtControls(VIDIOC_S_EXT_CTRLS, &control, 1);
}

}  // namespace capture::v4l2
