// Gives an interface derived from Attributes (an activation object) the
// behaviour of the in-memory attribute store.
#pragma once

#include "capture/AttributeStore.h"

namespace capture::v4l2 {

// Base must declare these accessors virtual, and each override hands the call unchanged to the one
// AttributeStore member. Each instance therefore owns its own attributes, and they live exactly as
// long as the object.
template <typename Base>
class StoreForwarder : public Base {
public:
    HResult SetGUID(Key key, const Guid& value) override { return store_.SetGUID(key, value); }
    HResult SetString(Key key, std::u16string_view value) override
    {
        return store_.SetString(key, value);
    }
    HResult SetUINT32(Key key, std::uint32_t value) override
    {
        return store_.SetUINT32(key, value);
    }
    HResult SetUINT64(Key key, std::uint64_t value) override
    {
        return store_.SetUINT64(key, value);
    }
    HResult GetGUID(Key key, Guid* value) override { return store_.GetGUID(key, value); }
    HResult GetUINT32(Key key, std::uint32_t* value) override
    {
        return store_.GetUINT32(key, value);
    }
    HResult GetUINT64(Key key, std::uint64_t* value) override
    {
        return store_.GetUINT64(key, value);
    }
    HResult GetString(Key key, char16_t* buffer, std::uint32_t capacity,
                      std::uint32_t* length) override
    {
        return store_.GetString(key, buffer, capacity, length);
    }

protected:
    // Lets derived classes fill and read the store directly; V4l2Activate sets its attributes in
    // its constructor and looks up the link through it.
    AttributeStore& store() { return store_; }

private:
    AttributeStore store_;
};

}  // namespace capture::v4l2
