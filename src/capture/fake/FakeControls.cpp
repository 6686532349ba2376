/*
 * Gives a fake source's camera controls, working directly on the controls list in its device's
 * script, so every controls object on that device sees each other's sets. Each call passes the
 * script, then the source check, before touching the list. Reads and sets wait the device's
 * transfer time on the caller's thread for each control touched, and a set is validated and stored
 * before the device's hook may change or refuse it.
 */
#include "FakeControls.h"

#include <algorithm>
#include <thread>

namespace capture::fake {

namespace {

// kInvalidArg for a value the control cannot take, as drivers refuse it.
HResult CheckValue(const ControlInfo& control, std::int64_t value)
{
    // Buttons take any value, booleans only 0 or 1, integers the inclusive range from minimum to
    // maximum, and menus only a value one of their entries has.
    switch (control.kind) {
    case ControlKind::Button: return kOk;
    case ControlKind::Boolean: return value == 0 || value == 1 ? kOk : kInvalidArg;
    case ControlKind::Integer:
        return value >= control.minimum && value <= control.maximum ? kOk : kInvalidArg;
    case ControlKind::Menu:
    case ControlKind::IntegerMenu:
        return std::any_of(control.menu.begin(), control.menu.end(),
                           [value](const MenuEntry& e) { return e.value == value; })
                   ? kOk
                   : kInvalidArg;
    }
    // Reached only for a kind outside the enumeration.
    return kInvalidArg;
}

class FakeControls : public CameraControls, Tracked {
public:
    FakeControls(std::shared_ptr<State> state, std::shared_ptr<SourceState> source)
        : Tracked(std::move(state)), source_(std::move(source))
    {
    }

    HResult ListControls(std::vector<ControlInfo>* controls) override
    {
        if (controls == nullptr) return kNullPointer;
        controls->clear();
        Outcome o = state_->Enter(Call::ListControls);
        if (o.scripted) return o.code;
        if (HResult hr = SourceUsable(*state_, *source_); Failed(hr)) return hr;
        *controls = *device().controls;
        // Two transfers per control: with 5 controls and a 2 ms transfer the listing waits 20 ms.
        Transfer(2 * controls->size());
        return kOk;
    }

    HResult ReadStates(const std::vector<std::uint32_t>& ids,
                       std::vector<ControlState>* states) override
    {
        if (states == nullptr) return kNullPointer;
        states->clear();
        Outcome o = state_->Enter(Call::ReadStates);
        if (o.scripted) return o.code;
        if (HResult hr = SourceUsable(*state_, *source_); Failed(hr)) return hr;
        for (const std::uint32_t id : ids) {
            const ControlInfo* control = Find(id);
            // Found ids come back in the order they were asked for, one transfer each.
            if (control == nullptr) continue;  // not the device's: left out
            Transfer(1);
            states->push_back({id, control->value, control->readOnly, control->inactive});
        }
        return kOk;
    }

    HResult GetControl(std::uint32_t id, std::int64_t* value) override
    {
        if (value == nullptr) return kNullPointer;
        Outcome o = state_->Enter(Call::GetControl);
        if (o.scripted) return o.code;
        if (HResult hr = SourceUsable(*state_, *source_); Failed(hr)) return hr;
        ControlInfo* control = Find(id);
        if (control == nullptr) return kInvalidArg;
        // A button has no value to read; on every failure the output is left untouched.
        if (control->kind == ControlKind::Button) return kAccessDenied;  // write-only
        Transfer(1);
        *value = control->value;
        return kOk;
    }

    HResult SetControl(std::uint32_t id, std::int64_t value) override
    {
        Outcome o = state_->Enter(Call::SetControl);
        if (o.scripted) return o.code;
        if (HResult hr = SourceUsable(*state_, *source_); Failed(hr)) return hr;
        ControlInfo* control = Find(id);
        if (control == nullptr) return kInvalidArg;
        // Read-only is checked before the value, so a read-only control refuses even a valid value
        // as kAccessDenied.
        if (control->readOnly) return kAccessDenied;
        if (HResult hr = CheckValue(*control, value); Failed(hr)) return hr;
        Transfer(1);
        // The value is stored before the hook runs, so a hook returning a failure leaves it stored
        // unless the hook restores it; a button stores nothing but still reaches the hook.
        if (control->kind != ControlKind::Button) control->value = value;
        Device& d = device();
        return d.onSetControl ? d.onSetControl(*d.controls, id, value) : kOk;
    }

private:
    Device& device() { return state_->devices[source_->device]; }

    void Transfer(std::size_t controls)
    {
        // A zero or negative transfer time waits nothing.
        const std::chrono::microseconds each = device().controlTransfer;
        if (each.count() > 0)
            std::this_thread::sleep_for(each * static_cast<std::int64_t>(controls));
    }

    ControlInfo* Find(std::uint32_t id)
    {
        auto& list = *device().controls;
        auto it = std::find_if(list.begin(), list.end(),
                               [id](const ControlInfo& c) { return c.id == id; });
        // The pointer is into the device's list and is used only before the set hook, which may
        // change that list.
        return it == list.end() ? nullptr : &*it;
    }

    std::shared_ptr<SourceState> source_;
};

}  // namespace

ControlInfo MakeControl(std::uint32_t id, std::u16string name, ControlKind kind, ControlGroup group,
                        std::int64_t minimum, std::int64_t maximum, std::int64_t defaultValue)
{
    ControlInfo c;
    c.id = id;
    c.name = std::move(name);
    c.kind = kind;
    c.group = group;
    c.minimum = minimum;
    c.maximum = maximum;
    c.defaultValue = defaultValue;
    // The current value starts at the default; fields not set here keep their default values.
    c.value = defaultValue;
    return c;
}

std::unique_ptr<CameraControls> MakeFakeControls(std::shared_ptr<State> state,
                                                 std::shared_ptr<SourceState> source)
{
    // Each call makes a new object over the same device list and source state.
    return std::make_unique<FakeControls>(std::move(state), std::move(source));
}

}  // namespace capture::fake
