/*
 * Lists the node's controls, reads their values and sets them, all through PwCamera's copies of
 * the node's PropInfo and Props parameters. ListControls builds one PodControl per control id from
 * PropInfo and caches it in listed_, which records the type each control's value travels in.
 * ReadStates and SetControl look controls up in that cache, and SetControl relists once when the
 * id is missing. ReadValues layers values in a fixed order, and each later source wins: what this
 * program set, then the node's reported Props, then values set but not yet confirmed.
 */
#include "PwControls.h"

#include <spa/param/param.h>
#include <spa/pod/builder.h>

#include <algorithm>
#include <map>

namespace capture::pipewire {

HResult PwControls::ListControls(std::vector<ControlInfo>* controls)
{
    if (controls == nullptr) return kNullPointer;
    controls->clear();
    Params infos;
    if (const HResult hr = camera_->ReadParams(SPA_PARAM_PropInfo, &infos); Failed(hr)) return hr;
    std::vector<PodControl> described;
    for (const auto& info : infos) {
        std::optional<PodControl> control = ControlOfPropInfo(AsPod(info));
        // Duplicate ids keep the first PropInfo seen.
        if (!control) continue;
        const bool listed = std::any_of(described.begin(), described.end(), [&](const PodControl& c) {
            return c.info.id == control->info.id;
        });
        if (!listed) described.push_back(std::move(*control));
    }
    if (const HResult hr = ReadValues(&described); Failed(hr)) return hr;

    std::map<std::uint32_t, PodControl> listed;
    for (const PodControl& control : described) {
        controls->push_back(control.info);
        listed.emplace(control.info.id, control);
    }
    // Only the swap of the cache is locked. Parameters are read unlocked, so when two listings run
    // at once, the last one to finish replaces listed_.
    const std::lock_guard lock(mutex_);
    listed_ = std::move(listed);
    return kOk;
}

HResult PwControls::ReadValues(std::vector<PodControl>* controls)
{
    const auto overlay = [controls](const std::map<std::uint32_t, std::int64_t>& values) {
        for (PodControl& control : *controls) {
            if (const auto value = values.find(control.info.id); value != values.end())
                control.info.value = value->second;
        }
    };
    // Nodes that report no values: what this program set, else the default.
    overlay(camera_->SetValues());
    Params values;
    if (const HResult hr = camera_->ReadParams(SPA_PARAM_Props, &values); Failed(hr)) return hr;
    for (const auto& props : values) OverlayPropsValues(AsPod(props), controls);
    // Set a moment ago: the node has not told its Props since.
    overlay(camera_->Unconfirmed());
    return kOk;
}

HResult PwControls::ReadStates(const std::vector<std::uint32_t>& ids,
                               std::vector<ControlState>* states)
{
    if (states == nullptr) return kNullPointer;
    states->clear();
    std::vector<PodControl> controls;
    {
        const std::lock_guard lock(mutex_);
        for (const std::uint32_t id : ids) {
            if (auto known = listed_.find(id); known != listed_.end())
                controls.push_back(known->second);
        }
    }
    // Only ids missing from the cache make the sizes differ, because a repeated id is found and
    // pushed twice. For example, ids {5, 9} with only 5 listed gives 1 ≠ 2, which falls back to
    // the base class's ReadStates.
    if (controls.size() != ids.size()) return CameraControls::ReadStates(ids, states);
    if (const HResult hr = ReadValues(&controls); Failed(hr)) return hr;
    for (const PodControl& control : controls) {
        const ControlInfo& info = control.info;
        states->push_back({info.id, info.value, info.readOnly, info.inactive});
    }
    return kOk;
}

HResult PwControls::GetControl(std::uint32_t id, std::int64_t* value)
{
    if (value == nullptr) return kNullPointer;
    std::vector<ControlState> states;
    if (const HResult hr = ReadStates({id}, &states); Failed(hr)) return hr;
    // A successful read that returned no state for the id is still reported as an unknown control.
    if (states.empty()) return kInvalidArg;
    *value = states.front().value;
    return kOk;
}

HResult PwControls::Known(std::uint32_t id, PodControl* control)
{
    {
        const std::lock_guard lock(mutex_);
        if (auto known = listed_.find(id); known != listed_.end()) {
            *control = known->second;
            return kOk;
        }
    }
    std::vector<ControlInfo> controls;
    // Relisting refreshes listed_; an id the node still does not describe gives kInvalidArg.
    if (const HResult hr = ListControls(&controls); Failed(hr)) return hr;
    const std::lock_guard lock(mutex_);
    auto known = listed_.find(id);
    if (known == listed_.end()) return kInvalidArg;
    *control = known->second;
    return kOk;
}

HResult PwControls::SetControl(std::uint32_t id, std::int64_t value)
{
    PodControl control;
    if (const HResult hr = Known(id, &control); Failed(hr)) return hr;
    if (control.info.readOnly) return kInvalidRequest;
    // props points into this stack buffer, so it is valid only within this call. A null result
    // from BuildSetProps is reported as kInvalidArg.
    std::uint8_t buffer[512];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
    const spa_pod* props = BuildSetProps(&builder, control, value);
    if (props == nullptr) return kInvalidArg;
    return camera_->SetProps(props, id, value);
}

}  // namespace capture::pipewire
