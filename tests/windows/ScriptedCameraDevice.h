// A capture device's media source as the controls see it: the amplifier and
// camera control interfaces answer from scripted ranges, values and failures,
// and every reference handed out is counted so a test can see them all come
// back. The test owns the object; a count that falls to zero frees nothing.
#pragma once

#include <windows.h>
#include <mferror.h>
#include <mfidl.h>
#include <strmif.h>

#include <map>
#include <utility>
#include <vector>

// Picks which scripted table a call reads: the same property number can be scripted separately for
// the amplifier face and the camera face.
enum class Face { ProcAmp, Camera };

// Each of the three results is checked only by its own call. A failing result is returned before
// any output is written or any stored value changes.
struct ScriptedProperty {
    LONG minimum = 0;
    LONG maximum = 100;
    LONG step = 1;
    LONG defaultValue = 50;
    LONG caps = 0x2;  // manual only
    LONG value = 50;
    LONG flags = 0x2;
    HRESULT rangeResult = S_OK;
    HRESULT getResult = S_OK;
    HRESULT setResult = S_OK;
};

// One entry for each Set, in call order. It is compared whole, so a test can match the list
// against an expected vector.
struct SetCall {
    Face face;
    LONG property;
    LONG value;
    LONG flags;

    friend bool operator==(const SetCall&, const SetCall&) = default;
};

// What a driver answers for a property it does not have.
inline constexpr HRESULT kPropertyUnsupported = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);

class ScriptedCameraDevice {
public:
    bool offersProcAmp = true;
    bool offersCamera = true;
    // A (face, property) pair missing from this map makes GetRange, Get and Set fail with
    // kPropertyUnsupported.
    std::map<std::pair<Face, LONG>, ScriptedProperty> properties;
    std::vector<SetCall> sets;  // every Set that reached the device, taken or refused

    // operator[] inserts a default entry when the pair is absent, so scripting a property also
    // makes the device offer it.
    ScriptedProperty& Script(Face face, LONG property) { return properties[{face, property}]; }
    // AddRef calls minus Release calls, summed over all three faces. It starts at zero, so a test
    // that sees zero again knows every reference came back.
    LONG references() const { return references_; }

    // A new reference, for an owner that will release it.
    IMFMediaSource* NewSourceReference()
    {
        // Counted like any other AddRef: from zero this makes one, and the owner's Release brings
        // it back to zero.
        AddRef();
        return &source_;
    }

private:
    // The two interfaces' calls have the same signatures, so each gets its own class.
    template <typename Interface, Face face>
    class PropertyFace : public Interface {
    public:
        // Every face forwards counting and QueryInterface to the owner, so there is one shared
        // count and any face reaches the others.
        explicit PropertyFace(ScriptedCameraDevice& owner) : owner_(owner) {}
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
        {
            return owner_.Query(iid, out);
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return owner_.AddRef(); }
        ULONG STDMETHODCALLTYPE Release() override { return owner_.Release(); }

        HRESULT STDMETHODCALLTYPE GetRange(LONG property, LONG* minimum, LONG* maximum, LONG* step,
                                           LONG* defaultValue, LONG* caps) override
        {
            ScriptedProperty* found = nullptr;
            // rangeResult is the result checked here; on failure the five outputs keep whatever
            // the caller had in them.
            const HRESULT hr = owner_.Find(face, property, &ScriptedProperty::rangeResult, &found);
            if (FAILED(hr)) return hr;
            *minimum = found->minimum;
            *maximum = found->maximum;
            *step = found->step;
            *defaultValue = found->defaultValue;
            *caps = found->caps;
            return S_OK;
        }
        HRESULT STDMETHODCALLTYPE Set(LONG property, LONG value, LONG flags) override
        {
            // Recorded before the lookup, so calls refused for shutdown, an absent property or a
            // scripted setResult are logged too.
            owner_.sets.push_back({face, property, value, flags});
            ScriptedProperty* found = nullptr;
            const HRESULT hr = owner_.Find(face, property, &ScriptedProperty::setResult, &found);
            if (FAILED(hr)) return hr;
            // Later Gets see what was set: after Set(p, 80, 0x2), Get returns 80 and 0x2.
            found->value = value;
            found->flags = flags;
            return S_OK;
        }
        HRESULT STDMETHODCALLTYPE Get(LONG property, LONG* value, LONG* flags) override
        {
            ScriptedProperty* found = nullptr;
            const HRESULT hr = owner_.Find(face, property, &ScriptedProperty::getResult, &found);
            if (FAILED(hr)) return hr;
            *value = found->value;
            *flags = found->flags;
            return S_OK;
        }

    private:
        ScriptedCameraDevice& owner_;
    };

    // Only Shutdown does anything: after it every property call fails as on a
    // source that was shut down.
    class SourceFace : public IMFMediaSource {
    public:
        explicit SourceFace(ScriptedCameraDevice& owner) : owner_(owner) {}
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
        {
            return owner_.Query(iid, out);
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return owner_.AddRef(); }
        ULONG STDMETHODCALLTYPE Release() override { return owner_.Release(); }
        HRESULT STDMETHODCALLTYPE GetEvent(DWORD, IMFMediaEvent**) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE BeginGetEvent(IMFAsyncCallback*, IUnknown*) override
        {
            return E_NOTIMPL;
        }
        HRESULT STDMETHODCALLTYPE EndGetEvent(IMFAsyncResult*, IMFMediaEvent**) override
        {
            return E_NOTIMPL;
        }
        HRESULT STDMETHODCALLTYPE QueueEvent(MediaEventType, REFGUID, HRESULT,
                                             const PROPVARIANT*) override
        {
            return E_NOTIMPL;
        }
        HRESULT STDMETHODCALLTYPE GetCharacteristics(DWORD*) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE CreatePresentationDescriptor(IMFPresentationDescriptor**) override
        {
            return E_NOTIMPL;
        }
        HRESULT STDMETHODCALLTYPE Start(IMFPresentationDescriptor*, const GUID*,
                                        const PROPVARIANT*) override
        {
            return E_NOTIMPL;
        }
        HRESULT STDMETHODCALLTYPE Stop() override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE Pause() override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE Shutdown() override
        {
            // Nothing clears this flag. Only Find reads it, so QueryInterface and reference
            // counting keep working after Shutdown.
            owner_.shutDown_ = true;
            return S_OK;
        }

    private:
        ScriptedCameraDevice& owner_;
    };

    // The flags are read at each query, so a test can change them between calls. IUnknown and the
    // event generator both resolve to the source face.
    HRESULT Query(REFIID iid, void** out)
    {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, __uuidof(IMFMediaEventGenerator)) ||
            IsEqualGUID(iid, __uuidof(IMFMediaSource)))
            *out = static_cast<IMFMediaSource*>(&source_);
        else if (offersProcAmp && IsEqualGUID(iid, __uuidof(IAMVideoProcAmp)))
            *out = static_cast<IAMVideoProcAmp*>(&procAmp_);
        else if (offersCamera && IsEqualGUID(iid, __uuidof(IAMCameraControl)))
            *out = static_cast<IAMCameraControl*>(&camera_);
        else
            return E_NOINTERFACE;
        // Only a successful query adds a reference; E_NOINTERFACE and E_POINTER leave the count
        // alone.
        AddRef();
        return S_OK;
    }
    ULONG AddRef() { return static_cast<ULONG>(++references_); }
    ULONG Release() { return static_cast<ULONG>(--references_); }

    // The checks run in a fixed order: shutdown, then absence, then the scripted failure. A
    // shut-down device whose property has a failing getResult still answers MF_E_SHUTDOWN.
    HRESULT Find(Face face, LONG property, HRESULT ScriptedProperty::*result,
                 ScriptedProperty** found)
    {
        if (shutDown_) return MF_E_SHUTDOWN;
        const auto it = properties.find({face, property});
        if (it == properties.end()) return kPropertyUnsupported;
        // The member pointer chooses which scripted result applies to the calling method.
        if (FAILED(it->second.*result)) return it->second.*result;
        *found = &it->second;
        return S_OK;
    }

    LONG references_ = 0;
    bool shutDown_ = false;
    // Each face keeps a reference to this object, bound at construction, and all calls route back
    // through it.
    PropertyFace<IAMVideoProcAmp, Face::ProcAmp> procAmp_{*this};
    PropertyFace<IAMCameraControl, Face::Camera> camera_{*this};
    SourceFace source_{*this};
};
