// An in-memory attribute store with the semantics the camera code relies on:
// typed values, kAttributeNotFound for a missing key, kInvalidType for a value
// of another type and bounded string reads. Used by the backends that have no
// platform store of their own.
#pragma once

#include "Capture.h"

#include <map>
#include <variant>

namespace capture {

class AttributeStore : public MediaType {
public:
    using Value = std::variant<std::uint32_t, std::uint64_t, Guid, std::u16string>;

    HResult SetGUID(Key key, const Guid& value) override;
    HResult SetString(Key key, std::u16string_view value) override;
    HResult SetUINT32(Key key, std::uint32_t value) override;
    HResult SetUINT64(Key key, std::uint64_t value) override;
    HResult GetGUID(Key key, Guid* value) override;
    HResult GetUINT32(Key key, std::uint32_t* value) override;
    HResult GetUINT64(Key key, std::uint64_t* value) override;
    HResult GetString(Key key, char16_t* buffer, std::uint32_t capacity,
                      std::uint32_t* length) override;

    // Direct access for backends, bypassing any hooks a subclass adds.
    const std::map<Key, Value>& values() const { return values_; }
    std::map<Key, Value>& values() { return values_; }

    template <typename T>
    const T* find(Key key) const
    {
        auto it = values_.find(key);
        return it == values_.end() ? nullptr : std::get_if<T>(&it->second);
    }

private:
    template <typename T>
    HResult Get(Key key, T* value) const;

    std::map<Key, Value> values_;
};

}  // namespace capture
