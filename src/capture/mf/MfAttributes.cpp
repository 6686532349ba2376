/*
 * Implements the attribute stores by forwarding each Set and Get to the wrapped IMFAttributes,
 * translating keys with AttributeKey and GUIDs with ToWindows and FromWindows. Media Foundation's
 * result is returned unchanged. The template is instantiated here for plain stores, media types
 * and activation objects, matching the header's extern declarations. NativeStore reverses the
 * wrapping, so the backend can hand a native store to Media Foundation calls.
 */
#include "MfAttributes.h"

#include "MfKeys.h"
#include "MfObjects.h"

#include <string>

namespace capture::mf {

template <typename Base, typename Native>
HResult MfStore<Base, Native>::SetGUID(Key key, const Guid& value)
{
    return native_->SetGUID(AttributeKey(key), ToWindows(value));
}

template <typename Base, typename Native>
HResult MfStore<Base, Native>::SetString(Key key, std::u16string_view value)
{
    // The store copies the text, which must end in a NUL.
    const std::wstring text(value.begin(), value.end());
    return native_->SetString(AttributeKey(key), text.c_str());
}

template <typename Base, typename Native>
HResult MfStore<Base, Native>::SetUINT32(Key key, std::uint32_t value)
{
    return native_->SetUINT32(AttributeKey(key), value);
}

template <typename Base, typename Native>
HResult MfStore<Base, Native>::SetUINT64(Key key, std::uint64_t value)
{
    return native_->SetUINT64(AttributeKey(key), value);
}

template <typename Base, typename Native>
HResult MfStore<Base, Native>::GetGUID(Key key, Guid* value)
{
    if (value == nullptr) return kNullPointer;
    GUID guid{};
    const HRESULT hr = native_->GetGUID(AttributeKey(key), &guid);
    // The out value is written only on success, so a failed or missing key leaves the caller's
    // value as it was.
    if (SUCCEEDED(hr)) *value = FromWindows(guid);
    return hr;
}

template <typename Base, typename Native>
HResult MfStore<Base, Native>::GetUINT32(Key key, std::uint32_t* value)
{
    if (value == nullptr) return kNullPointer;
    UINT32 number = 0;
    const HRESULT hr = native_->GetUINT32(AttributeKey(key), &number);
    if (SUCCEEDED(hr)) *value = number;
    return hr;
}

template <typename Base, typename Native>
HResult MfStore<Base, Native>::GetUINT64(Key key, std::uint64_t* value)
{
    if (value == nullptr) return kNullPointer;
    UINT64 number = 0;
    const HRESULT hr = native_->GetUINT64(AttributeKey(key), &number);
    if (SUCCEEDED(hr)) *value = number;
    return hr;
}

template <typename Base, typename Native>
HResult MfStore<Base, Native>::GetString(Key key, char16_t* buffer, std::uint32_t capacity,
                                         std::uint32_t* length)
{
    if (buffer == nullptr) return kNullPointer;
    static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows text is UTF-16");
    UINT32 textLength = 0;
    // The caller's buffer and capacity are handed over as they are; the static_assert above makes
    // the cast a same-size reinterpretation.
    const HRESULT hr = native_->GetString(AttributeKey(key), reinterpret_cast<LPWSTR>(buffer),
                                          capacity, &textLength);
    // length is optional and is written only when the call succeeds.
    if (SUCCEEDED(hr) && length != nullptr) *length = textLength;
    return hr;
}

template class MfStore<Attributes, IMFAttributes>;
template class MfStore<MediaType, IMFMediaType>;
template class MfStore<Activate, IMFActivate>;

HResult MfActivate::ActivateObject(std::unique_ptr<MediaSource>* source)
{
    if (source == nullptr) return kNullPointer;
    source->reset();
    ComPtr<IMFMediaSource> native;
    const HRESULT hr = Get()->ActivateObject(IID_IMFMediaSource, native.PutVoid());
    // A created source is wrapped even if hr reports a failure, so callers must still check hr.
    if (native) *source = std::make_unique<MfSource>(std::move(native));
    return hr;
}

IMFAttributes* NativeStore(Attributes* store)
{
    // Tries each wrapper type in turn; a store of another backend matches none and gives null.
    if (auto* plain = dynamic_cast<MfAttributes*>(store)) return plain->Get();
    if (auto* type = dynamic_cast<MfMediaType*>(store)) return type->Get();
    if (auto* activate = dynamic_cast<MfActivate*>(store)) return activate->Get();
    return nullptr;
}

}  // namespace capture::mf
