// Pods built in a test the way a PipeWire node builds them, in a buffer of
// the test's own.
#pragma once

#include <spa/pod/builder.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace podtest {

struct PodBuffer {
    PodBuffer() { spa_pod_builder_init(&builder, data.data(), data.size()); }
    PodBuffer(const PodBuffer&) = delete;
    PodBuffer& operator=(const PodBuffer&) = delete;

    alignas(8) std::array<std::uint8_t, 8192> data{};
    spa_pod_builder builder{};
};

// An object of props given as spa_pod_builder_add takes them (key, then the
// SPA_POD_ macro of its value). Numbers for "l" must be std::int64_t.
template <typename... Props>
const spa_pod* Object(spa_pod_builder* builder, std::uint32_t type, std::uint32_t id,
                      Props... props)
{
    const std::uint32_t offset = builder->state.offset;
    spa_pod_frame frame;
    spa_pod_builder_push_object(builder, &frame, type, id);
    spa_pod_builder_add(builder, props..., 0);
    spa_pod_builder_pop(builder, &frame);
    return spa_pod_builder_deref(builder, offset);
}

// A copy of pod's bytes to break on purpose.
inline std::vector<std::uint64_t> Copy(const spa_pod* pod)
{
    std::vector<std::uint64_t> words((SPA_POD_SIZE(pod) + 7) / 8);
    std::memcpy(words.data(), pod, SPA_POD_SIZE(pod));
    return words;
}

}  // namespace podtest
