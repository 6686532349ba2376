// A recorded stream a replay camera plays. Its file name tells the format,
// size and rate: <anything>-<W>x<H>-<fps>fps.<ext>, ext one of mjpeg (JPEG
// images one after another, as a camera sends them), yuyv (YUY2 frames of
// W*H*2 bytes back to back) and nv12 (NV12 frames of W*H*3/2 bytes). Other
// players take the same files as raw video or motion JPEG.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace capture::demo {

enum class RecordingFormat { Mjpeg, Yuyv, Nv12 };

struct RecordingName {
    RecordingFormat format = RecordingFormat::Mjpeg;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t fps = 0;
    friend bool operator==(const RecordingName&, const RecordingName&) = default;
};

// What a file name (without its directory) says of its recording; none, with
// the reason in reason, when it does not fit the pattern.
std::optional<RecordingName> ParseRecordingName(std::string_view fileName, std::string* reason);

// One frame's bytes within a recording.
struct FrameSpan {
    std::size_t offset = 0;
    std::size_t size = 0;
    friend bool operator==(const FrameSpan&, const FrameSpan&) = default;
};

// The frames of a motion-JPEG stream, split at each SOI that begins a frame
// (one followed by another marker). Marker segments are skipped by their
// length, so an SOI inside one (a thumbnail) begins none. A frame keeps the
// stray bytes after its EOI; a frame without EOI ends where the next begins;
// bytes before the first frame are left out.
std::vector<FrameSpan> SplitMjpeg(const std::uint8_t* data, std::size_t size);

// The bytes of one raw frame (YUYV, NV12); 0 for motion JPEG.
std::size_t RawFrameBytes(const RecordingName& name);

// How many raw frames of frameBytes a file of length holds: none when the
// length is not a whole number of frames.
std::optional<std::size_t> RawFrameCount(std::size_t length, std::size_t frameBytes);

// The frames of a recording's bytes; empty, with the reason in reason, when
// it has none or its length does not fit its name.
std::vector<FrameSpan> ListFrames(const RecordingName& name, const std::uint8_t* data,
                                  std::size_t size, std::string* reason);

}  // namespace capture::demo
