// The layer's attribute stores over Media Foundation's own IMFAttributes:
// plain stores, media types and activation objects.
#pragma once

#include "windows/ComPtr.h"
#include "capture/Capture.h"

#include <mfidl.h>
#include <mfobjects.h>

namespace capture::mf {

using com::ComPtr;

// Forwards the Attributes calls of Base to the IMFAttributes part of Native.
template <typename Base, typename Native>
class MfStore : public Base {
public:
    explicit MfStore(ComPtr<Native> native) : native_(std::move(native)) {}

    HResult SetGUID(Key key, const Guid& value) override;
    HResult SetString(Key key, std::u16string_view value) override;
    HResult SetUINT32(Key key, std::uint32_t value) override;
    HResult SetUINT64(Key key, std::uint64_t value) override;
    HResult GetGUID(Key key, Guid* value) override;
    HResult GetUINT32(Key key, std::uint32_t* value) override;
    HResult GetUINT64(Key key, std::uint64_t* value) override;
    HResult GetString(Key key, char16_t* buffer, std::uint32_t capacity,
                      std::uint32_t* length) override;

    Native* Get() const { return native_.Get(); }

private:
    ComPtr<Native> native_;
};

using MfAttributes = MfStore<Attributes, IMFAttributes>;
using MfMediaType = MfStore<MediaType, IMFMediaType>;

class MfActivate : public MfStore<Activate, IMFActivate> {
public:
    using MfStore::MfStore;
    HResult ActivateObject(std::unique_ptr<MediaSource>* source) override;
};

// The IMFAttributes behind a store of this backend; null for null or for a
// store of another backend.
IMFAttributes* NativeStore(Attributes* store);

extern template class MfStore<Attributes, IMFAttributes>;
extern template class MfStore<MediaType, IMFMediaType>;
extern template class MfStore<Activate, IMFActivate>;

}  // namespace capture::mf
