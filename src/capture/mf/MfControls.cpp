#include "MfControls.h"

#include "windows/ComPtr.h"

#include <windows.h>
#include <strmif.h>

#include <limits>
#include <map>
#include <optional>
#include <string>

namespace capture::mf {
namespace {

using com::ComPtr;

// Both interfaces share the flag values; a set takes exactly one of them.
constexpr LONG kAutoFlag = 0x1;
constexpr LONG kManualFlag = 0x2;
static_assert(kAutoFlag == VideoProcAmp_Flags_Auto && kAutoFlag == CameraControl_Flags_Auto);
static_assert(kManualFlag == VideoProcAmp_Flags_Manual &&
              kManualFlag == CameraControl_Flags_Manual);

// The amplifier's property set numbers power-line frequency after the ones
// strmif.h names; the interface passes the number through to the driver.
constexpr LONG kPowerLineFrequency = 13;

struct Property {
    std::uint32_t face;
    LONG number;
    const char16_t* name;
    ControlGroup group;
};

constexpr Property kProperties[] = {
    {kProcAmpControls, VideoProcAmp_Brightness, u"Brightness", ControlGroup::Picture},
    {kProcAmpControls, VideoProcAmp_Contrast, u"Contrast", ControlGroup::Picture},
    {kProcAmpControls, VideoProcAmp_Hue, u"Hue", ControlGroup::Picture},
    {kProcAmpControls, VideoProcAmp_Saturation, u"Saturation", ControlGroup::Picture},
    {kProcAmpControls, VideoProcAmp_Sharpness, u"Sharpness", ControlGroup::Picture},
    {kProcAmpControls, VideoProcAmp_Gamma, u"Gamma", ControlGroup::Picture},
    {kProcAmpControls, VideoProcAmp_WhiteBalance, u"White Balance", ControlGroup::Picture},
    {kProcAmpControls, VideoProcAmp_BacklightCompensation, u"Backlight Compensation",
     ControlGroup::Picture},
    {kProcAmpControls, VideoProcAmp_Gain, u"Gain", ControlGroup::Picture},
    {kProcAmpControls, kPowerLineFrequency, u"Power Line Frequency", ControlGroup::Picture},
    {kCameraControls, CameraControl_Pan, u"Pan", ControlGroup::Camera},
    {kCameraControls, CameraControl_Tilt, u"Tilt", ControlGroup::Camera},
    {kCameraControls, CameraControl_Roll, u"Roll", ControlGroup::Camera},
    {kCameraControls, CameraControl_Zoom, u"Zoom", ControlGroup::Camera},
    {kCameraControls, CameraControl_Exposure, u"Exposure", ControlGroup::Camera},
    {kCameraControls, CameraControl_Iris, u"Iris", ControlGroup::Camera},
    {kCameraControls, CameraControl_Focus, u"Focus", ControlGroup::Camera},
};

// The power-line values as the property set numbers them, by label.
const MenuEntry kPowerLineEntries[] = {
    {0, u"Disabled"}, {1, u"50 Hz"}, {2, u"60 Hz"}, {3, u"Auto"}};

struct Target {
    const Property* property;
    bool autoSwitch;
};

std::optional<Target> Decode(std::uint32_t id)
{
    const std::uint32_t part = id & 0xFF;
    if (part > 1) return std::nullopt;
    for (const Property& property : kProperties) {
        if (ControlId(property.face, static_cast<std::uint32_t>(property.number), false) ==
            (id & ~0xFFu))
            return Target{&property, part == 1};
    }
    return std::nullopt;
}

struct Range {
    LONG minimum = 0;
    LONG maximum = 0;
    LONG step = 0;
    LONG defaultValue = 0;
    LONG caps = 0;
};

class MfCameraControls final : public CameraControls {
public:
    MfCameraControls(ComPtr<IAMVideoProcAmp> procAmp, ComPtr<IAMCameraControl> camera)
        : procAmp_(std::move(procAmp)), camera_(std::move(camera))
    {
    }

    HResult ListControls(std::vector<ControlInfo>* controls) override;
    HResult ReadStates(const std::vector<std::uint32_t>& ids,
                       std::vector<ControlState>* states) override;
    HResult GetControl(std::uint32_t id, std::int64_t* value) override;
    HResult SetControl(std::uint32_t id, std::int64_t value) override;

private:
    bool Offers(std::uint32_t face) const
    {
        return face == kProcAmpControls ? bool(procAmp_) : bool(camera_);
    }

    // The two interfaces have the same three calls; call runs on the one face names.
    template <typename Call>
    HResult On(std::uint32_t face, Call&& call)
    {
        if (face == kProcAmpControls) return call(procAmp_.Get());
        return call(camera_.Get());
    }

    HResult Append(const Property& property, std::vector<ControlInfo>* controls);

    ComPtr<IAMVideoProcAmp> procAmp_;
    ComPtr<IAMCameraControl> camera_;
    // Which listed controls take no value: that follows from the range, which
    // reading the states back does not ask for again.
    std::map<std::uint32_t, bool> readOnly_;
};

HResult MfCameraControls::ListControls(std::vector<ControlInfo>* controls)
{
    if (controls == nullptr) return kNullPointer;
    controls->clear();
    for (const Property& property : kProperties) {
        if (!Offers(property.face)) continue;
        // A property the device does not answer for is left out; a device that
        // is gone answers for none, and the listing says so.
        const HResult hr = Append(property, controls);
        if (IsDeviceGone(hr)) {
            controls->clear();
            return hr;
        }
    }
    readOnly_.clear();
    for (const ControlInfo& control : *controls) readOnly_[control.id] = control.readOnly;
    return kOk;
}

HResult MfCameraControls::ReadStates(const std::vector<std::uint32_t>& ids,
                                     std::vector<ControlState>* states)
{
    if (states == nullptr) return kNullPointer;
    states->clear();
    // One Get answers for a property's value and its auto switch, which are
    // asked for one after the other.
    const Property* last = nullptr;
    HResult hr = kOk;
    LONG current = 0;
    LONG flags = 0;
    for (const std::uint32_t id : ids) {
        const std::optional<Target> target = Decode(id);
        if (!target || !Offers(target->property->face)) continue;
        const Property& property = *target->property;
        if (&property != last) {
            last = &property;
            hr = On(property.face,
                    [&](auto* device) { return device->Get(property.number, &current, &flags); });
            if (IsDeviceGone(hr)) {
                states->clear();
                return hr;
            }
        }
        if (Failed(hr)) continue;  // left out, as the listing leaves it out
        const bool autoOn = (flags & kAutoFlag) != 0;
        const auto listed = readOnly_.find(id);
        if (target->autoSwitch)
            states->push_back({id, autoOn ? 1 : 0, false, false});
        else
            states->push_back({id, current, listed != readOnly_.end() && listed->second, autoOn});
    }
    return kOk;
}

HResult MfCameraControls::Append(const Property& property, std::vector<ControlInfo>* controls)
{
    Range range;
    HResult hr = On(property.face, [&](auto* device) {
        return device->GetRange(property.number, &range.minimum, &range.maximum, &range.step,
                                &range.defaultValue, &range.caps);
    });
    if (Failed(hr)) return hr;
    LONG current = 0;
    LONG flags = 0;
    hr = On(property.face,
            [&](auto* device) { return device->Get(property.number, &current, &flags); });
    if (Failed(hr)) return hr;

    const auto number = static_cast<std::uint32_t>(property.number);
    const bool hasAuto = (range.caps & kAutoFlag) != 0;
    const bool autoOn = (flags & kAutoFlag) != 0;
    if (hasAuto) {
        ControlInfo automatic;
        automatic.id = ControlId(property.face, number, true);
        automatic.name = std::u16string(property.name) + u", Auto";
        automatic.kind = ControlKind::Boolean;
        automatic.group = property.group;
        automatic.maximum = 1;
        // The device does not say; cameras come up with their automatics on.
        automatic.defaultValue = 1;
        automatic.value = autoOn ? 1 : 0;
        controls->push_back(std::move(automatic));
    }

    ControlInfo info;
    info.id = ControlId(property.face, number, false);
    info.name = property.name;
    info.group = property.group;
    info.minimum = range.minimum;
    info.maximum = range.maximum;
    info.step = range.step > 0 ? range.step : 1;
    info.defaultValue = range.defaultValue;
    info.value = current;
    info.inactive = autoOn;
    // One value and nothing to switch: there is nothing the user could change.
    // With an auto switch, setting that one value still turns manual on.
    info.readOnly = range.minimum == range.maximum && !hasAuto;
    if (property.face == kProcAmpControls &&
        property.number == VideoProcAmp_BacklightCompensation && range.minimum == 0 &&
        range.maximum == 1)
        info.kind = ControlKind::Boolean;  // off or on; wider ranges are levels
    if (property.face == kProcAmpControls && property.number == kPowerLineFrequency) {
        for (const MenuEntry& entry : kPowerLineEntries) {
            if (entry.value >= range.minimum && entry.value <= range.maximum &&
                (entry.value - range.minimum) % info.step == 0)
                info.menu.push_back(entry);
        }
        // A range with none of the known values is shown as the numbers it has.
        if (!info.menu.empty()) info.kind = ControlKind::Menu;
    }
    controls->push_back(std::move(info));
    return kOk;
}

HResult MfCameraControls::GetControl(std::uint32_t id, std::int64_t* value)
{
    if (value == nullptr) return kNullPointer;
    const std::optional<Target> target = Decode(id);
    if (!target || !Offers(target->property->face)) return kInvalidArg;
    LONG current = 0;
    LONG flags = 0;
    const HResult hr = On(target->property->face, [&](auto* device) {
        return device->Get(target->property->number, &current, &flags);
    });
    if (Succeeded(hr)) *value = target->autoSwitch ? ((flags & kAutoFlag) != 0 ? 1 : 0) : current;
    return hr;
}

HResult MfCameraControls::SetControl(std::uint32_t id, std::int64_t value)
{
    const std::optional<Target> target = Decode(id);
    if (!target || !Offers(target->property->face)) return kInvalidArg;
    const Property& property = *target->property;
    if (!target->autoSwitch) {
        if (value < std::numeric_limits<LONG>::min() || value > std::numeric_limits<LONG>::max())
            return kInvalidArg;
        return On(property.face, [&](auto* device) {
            return device->Set(property.number, static_cast<LONG>(value), kManualFlag);
        });
    }
    if (value != 0 && value != 1) return kInvalidArg;
    // The switch keeps the value the device has now, whichever way it goes.
    LONG current = 0;
    LONG flags = 0;
    const HResult hr = On(property.face, [&](auto* device) {
        return device->Get(property.number, &current, &flags);
    });
    if (Failed(hr)) return hr;
    return On(property.face, [&](auto* device) {
        return device->Set(property.number, current, value == 1 ? kAutoFlag : kManualFlag);
    });
}

}  // namespace

HResult CreateCameraControls(IUnknown* device, std::unique_ptr<CameraControls>* controls)
{
    if (controls == nullptr) return kNullPointer;
    controls->reset();
    if (device == nullptr) return kNullPointer;
    ComPtr<IAMVideoProcAmp> procAmp;
    ComPtr<IAMCameraControl> camera;
    const HRESULT procAmpResult =
        device->QueryInterface(__uuidof(IAMVideoProcAmp), procAmp.PutVoid());
    device->QueryInterface(__uuidof(IAMCameraControl), camera.PutVoid());
    if (!procAmp && !camera) return Failed(procAmpResult) ? procAmpResult : kNoInterface;
    *controls = std::make_unique<MfCameraControls>(std::move(procAmp), std::move(camera));
    return kOk;
}

}  // namespace capture::mf
