/*
 * Keeps one typed value per key in a map; the setters always succeed, and each typed getter checks
 * the out pointer, then the key's presence, then the stored type.
 */
#include "AttributeStore.h"

#include <algorithm>

namespace capture {

HResult AttributeStore::SetGUID(Key key, const Guid& value)
{
    // Overwrites whatever the key held, of any type, so after SetGUID a GetUINT32 on the same key
    // fails with kInvalidType.
    values_[key] = value;
    return kOk;
}

HResult AttributeStore::SetString(Key key, std::u16string_view value)
{
    values_[key] = std::u16string(value);
    return kOk;
}

HResult AttributeStore::SetUINT32(Key key, std::uint32_t value)
{
    values_[key] = value;
    return kOk;
}

HResult AttributeStore::SetUINT64(Key key, std::uint64_t value)
{
    values_[key] = value;
    return kOk;
}

template <typename T>
HResult AttributeStore::Get(Key key, T* value) const
{
    if (value == nullptr) return kNullPointer;
    auto it = values_.find(key);
    if (it == values_.end()) return kAttributeNotFound;
    const T* stored = std::get_if<T>(&it->second);
    // A stored value of another type is not converted, for example a UINT32 is not widened for
    // GetUINT64.
    if (stored == nullptr) return kInvalidType;
    *value = *stored;
    return kOk;
}

HResult AttributeStore::GetGUID(Key key, Guid* value)
{
    return Get(key, value);
}
HResult AttributeStore::GetUINT32(Key key, std::uint32_t* value)
{
    return Get(key, value);
}
HResult AttributeStore::GetUINT64(Key key, std::uint64_t* value)
{
    return Get(key, value);
}

HResult AttributeStore::GetString(Key key, char16_t* buffer, std::uint32_t capacity,
                                  std::uint32_t* length)
{
    if (buffer == nullptr) return kNullPointer;
    auto it = values_.find(key);
    if (it == values_.end()) return kAttributeNotFound;
    const auto* text = std::get_if<std::u16string>(&it->second);
    if (text == nullptr) return kInvalidType;
    // The buffer must also hold the terminating NUL: a 5-character text needs capacity 6, and at
    // capacity 5 the buffer is left untouched.
    if (text->size() >= capacity) return kInsufficientBuffer;
    std::copy(text->begin(), text->end(), buffer);
    buffer[text->size()] = u'\0';
    if (length != nullptr) *length = static_cast<std::uint32_t>(text->size());
    return kOk;
}

}  // namespace capture
