// Reading the values of an SPA object's properties without trusting the
// sizes a pod claims inside itself: a property that runs past its object, or
// a choice too short for its values, reads as absent. The object's own size
// is taken as given. And taking a built pod only when all of it fit.
#pragma once

#include <spa/pod/builder.h>
#include <spa/pod/iter.h>

#include <cstdint>
#include <cstring>
#include <optional>

namespace capture::pipewire {

// One value, or a choice's values (the first is the default; an enum's
// alternatives follow it, a range's minimum and maximum, a step's step after those).
struct PodValues {
    std::uint32_t choice = SPA_CHOICE_None;
    std::uint32_t count = 0;
    std::uint32_t size = 0;  // of each value
    const std::uint8_t* first = nullptr;

    template <typename T>
    T At(std::uint32_t index) const
    {
        T value;
        std::memcpy(&value, first + static_cast<std::size_t>(index) * size, sizeof(T));
        return value;
    }
};

// The values of value when they are of type and each holds at least minSize bytes.
inline std::optional<PodValues> ValuesOf(const spa_pod* value, std::uint32_t type,
                                         std::uint32_t minSize)
{
    if (value == nullptr) return std::nullopt;
    PodValues values;
    const spa_pod* child = value;
    if (value->type == SPA_TYPE_Choice) {
        if (value->size < sizeof(spa_pod_choice_body)) return std::nullopt;
        const auto* choice = reinterpret_cast<const spa_pod_choice*>(value);
        child = &choice->body.child;
        if (child->size == 0) return std::nullopt;
        values.choice = choice->body.type;
        values.count = (value->size - sizeof(spa_pod_choice_body)) / child->size;
        // A choice of none holds one value; any more are not meant.
        if (values.choice == SPA_CHOICE_None && values.count > 1) values.count = 1;
    } else {
        values.count = 1;
    }
    if (child->type != type || child->size < minSize || values.count == 0) return std::nullopt;
    values.size = child->size;
    values.first = static_cast<const std::uint8_t*>(SPA_POD_BODY_CONST(child));
    return values;
}

// The value of the object's property key; null when the object has none.
inline const spa_pod* PropValue(const spa_pod* object, std::uint32_t key)
{
    if (object == nullptr) return nullptr;
    const spa_pod_prop* prop = spa_pod_find_prop(object, nullptr, key);
    return prop == nullptr ? nullptr : &prop->value;
}

// Where the builder writes next.
inline std::uint32_t BuilderOffset(const spa_pod_builder* builder)
{
    return builder->state.offset;
}

// The pod built from offset up to end, null when it ran past the builder's
// buffer: its header may fit while its properties did not.
inline const spa_pod* BuiltPod(spa_pod_builder* builder, std::uint32_t offset, std::uint32_t end)
{
    if (end > builder->size) return nullptr;
    return static_cast<const spa_pod*>(spa_pod_builder_deref(builder, offset));
}

}  // namespace capture::pipewire
