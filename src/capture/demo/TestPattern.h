// The demo cameras' picture: colour bars, a moving block, the camera's number
// and a frame counter, in any of the layouts a camera delivers.
#pragma once

#include "capture/Capture.h"

#include <cstdint>
#include <vector>

namespace capture::demo {

// Draws frame `index` of camera `camera` (1 or 2) as packed R, G, B rows: the
// counter shows index, and the block has moved blockStep pixels a frame.
void RenderPattern(std::vector<std::uint8_t>& rgb, int width, int height, std::int64_t index,
                   int camera, int blockStep = 8);

// The picture in the byte layout of subtype: RGB32 and RGB24 bottom-up when
// stride is negative, YUY2, UYVY and NV12 in BT.601 studio range, MJPG as a
// 4:2:2 JPEG, without its Huffman tables when withHuffmanTables is false (as
// many webcams send them).
std::vector<std::uint8_t> PackFrame(const Guid& subtype, const std::vector<std::uint8_t>& rgb,
                                    int width, int height, std::int32_t stride,
                                    bool withHuffmanTables);

// The JPEG without its DHT segments.
std::vector<std::uint8_t> StripHuffmanTables(const std::vector<std::uint8_t>& jpeg);

}  // namespace capture::demo
