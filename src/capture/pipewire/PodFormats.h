// The formats a PipeWire video node offers and the program asks for, as SPA
// pods: EnumFormat params to the device's modes, the negotiated Format to the
// mode the stream runs in, and the params a consumer stream connects with.
// Pure functions on pods; no daemon needed.
#pragma once

#include "capture/v4l2/NativeModes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

struct spa_pod;
struct spa_pod_builder;

namespace capture::pipewire {

// The V4L2 pixel format whose bytes an SPA raw video format stands for; 0 for
// a format the converters do not know.
std::uint32_t PixelFormatOfVideoFormat(std::uint32_t spaVideoFormat);

// The SPA raw video format of a V4L2 pixel format; 0 (SPA_VIDEO_FORMAT_UNKNOWN)
// for one the program does not show and for motion JPEG, which is a media
// subtype of its own rather than a raw format.
std::uint32_t VideoFormatOfPixelFormat(std::uint32_t pixelFormat);

// The most values taken from one choice of sizes or rates, and the most modes
// taken from a node: any local program may publish a camera node.
inline constexpr std::uint32_t kMaxAlternatives = 64;
inline constexpr std::size_t kMaxModes = 1024;

// The modes one EnumFormat param offers: every format, size and rate it
// allows (the first kMaxAlternatives of each choice, kMaxModes in all), the
// ranges narrowed to a few values as the V4L2 listing narrows them.
// Nothing from a param the program cannot show or cannot read.
std::vector<v4l2::DeviceMode> ModesOfFormatParam(const spa_pod* param);

// The mode of the Format a stream negotiated; interval 0 when the rate is
// variable or absent. Nothing for a format the program cannot show.
std::optional<v4l2::DeviceMode> ModeOfFormat(const spa_pod* format);

// The row length a buffer's chunk gives for a raw frame of format and size,
// when it can be: at least a row of pixels, and the whole frame within the
// chunk's size bytes. None for a stride that cannot be (a producer's error),
// and for motion JPEG.
std::optional<std::uint32_t> ChunkStride(std::uint32_t pixelFormat, v4l2::FrameSize size,
                                         std::int32_t stride, std::uint32_t chunkSize);

// The EnumFormat params a consumer stream connects with, in the order link
// negotiation tries them: the preferred mode exactly (left out when the
// program cannot ask for its format), then one param per format family
// accepting any size and rate, the preferred mode's family first. A node that
// another program already streams from offers only its running mode; these
// let the stream take that mode instead of failing to negotiate. The pointers
// point into the builder's buffer; a buffer too small gives fewer params.
std::vector<const spa_pod*> BuildConnectParams(const v4l2::DeviceMode& preferred,
                                               spa_pod_builder* builder);

// Buffers the program can read: memory pointers, memfds, or DMA buffers (which
// a camera started by another program may share), 4 of them, or as many as
// such a node already has (2 to 64), one block each. Null when the
// builder's buffer is too small.
const spa_pod* BuildBuffersParam(spa_pod_builder* builder);

}  // namespace capture::pipewire
