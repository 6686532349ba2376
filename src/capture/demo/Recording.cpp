/*
 * Works out what a recording holds from its file name and splits its bytes into frames.
 * ParseRecordingName takes the format, size and rate from a name ending in
 * -<width>x<height>-<fps>fps.<ext>. ListFrames then either cuts raw YUYV or NV12 bytes into equal
 * frames of RawFrameBytes each, or walks MJPEG bytes marker by marker through SplitMjpeg. Frames
 * are offset and length pairs into the caller's bytes, so nothing is copied. A reason is written
 * on every failure.
 */
#include "Recording.h"

#include <charconv>
#include <cstring>

namespace capture::demo {

namespace {

// These limits match the 16384 and 1000 written in ParseRecordingName's messages.
constexpr std::uint32_t kMaxSide = 16384;
constexpr std::uint32_t kMaxFps = 1000;

constexpr std::uint8_t kMarker = 0xFF;
constexpr std::uint8_t kSoi = 0xD8;
constexpr std::uint8_t kEoi = 0xD9;
constexpr std::uint8_t kSos = 0xDA;
constexpr std::uint8_t kTem = 0x01;

// Digits only, no sign or space, from 1 to most.
std::optional<std::uint32_t> Number(std::string_view text, std::uint32_t most)
{
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    // from_chars neither skips spaces nor takes a sign, at != end rejects trailing text such as
    // "12a", and an overflow is an error rather than a wrapped value.
    const auto [at, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || at != end || value < 1 || value > most)
        return std::nullopt;
    return value;
}

// Markers without a length: restarts and TEM.
bool Standalone(std::uint8_t marker)
{
    return marker == kTem || (marker >= 0xD0 && marker <= 0xD7);
}

bool FrameBeginsAt(const std::uint8_t* data, std::size_t size, std::size_t at)
{
    // A frame starts only at FF D8 followed by another FF, so a lone FF D8 in the data is not
    // taken for a new frame.
    return at + 2 < size && data[at] == kMarker && data[at + 1] == kSoi && data[at + 2] == kMarker;
}

// The next SOI from `from` that begins a frame, or size.
std::size_t NextFrame(const std::uint8_t* data, std::size_t size, std::size_t from)
{
    while (from < size) {
        const void* found = std::memchr(data + from, kMarker, size - from);
        if (found == nullptr) return size;
        const std::size_t at =
            static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - data);
        if (FrameBeginsAt(data, size, at)) return at;
        // A candidate that is not a frame start resumes the search one byte past its FF.
        from = at + 1;
    }
    return size;
}

// Where the frame whose SOI is at start ends: at the next frame's SOI.
std::size_t FrameEnd(const std::uint8_t* data, std::size_t size, std::size_t start)
{
    // Starts after the SOI's two bytes. Each segment is stepped over by its length, which counts
    // the two length bytes but not the marker: FF E0 with length 16 moves i by 18.
    std::size_t i = start + 2;
    while (i + 1 < size) {
        // Not a marker where one belongs: stray bytes up to the next frame.
        if (data[i] != kMarker) return NextFrame(data, size, i);
        const std::uint8_t marker = data[i + 1];
        if (marker == kMarker) {  // fill byte
            ++i;
            continue;
        }
        // A well-formed SOI ends this frame where it stands; a bare FF D8 is passed over and the
        // search goes on.
        if (marker == kSoi) return FrameBeginsAt(data, size, i) ? i : NextFrame(data, size, i + 2);
        if (marker == kEoi) return NextFrame(data, size, i + 2);
        if (Standalone(marker)) {
            i += 2;
            continue;
        }
        // A length field cut off by the end of the data makes the frame run to the end.
        if (i + 4 > size) return size;
        const std::size_t length = std::size_t{data[i + 2]} << 8 | data[i + 3];
        // A length under 2 cannot cover its own bytes, so the frame ends at the next frame start
        // instead of stepping backwards.
        if (length < 2) return NextFrame(data, size, i + 2);
        // A length that reaches past the end ends the outer loop, and the frame runs to size.
        i += 2 + length;
        if (marker != kSos) continue;
        // Entropy-coded data: up to the first marker that is neither a
        // stuffed byte nor a restart (the EOI, or the next frame's SOI).
        while (i + 1 < size) {
            const void* found = std::memchr(data + i, kMarker, size - i);
            if (found == nullptr) return size;
            i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - data);
            if (i + 1 >= size) return size;
            const std::uint8_t next = data[i + 1];
            // FF 00 is a stuffed data byte and FF D0 to D7 a restart, so both stay in the scan; FF
            // FF moves one byte so that the second FF is checked again.
            if (next == 0x00 || Standalone(next)) {
                i += 2;
            } else if (next == kMarker) {
                ++i;
            } else {
                // Any other marker stops the scan with i on it, and the outer loop handles it as
                // an EOI, an SOI or another segment.
                break;
            }
        }
    }
    return size;
}

}  // namespace

std::optional<RecordingName> ParseRecordingName(std::string_view fileName, std::string* reason)
{
    const auto refuse = [&](std::string why) -> std::optional<RecordingName> {
        if (reason != nullptr) *reason = std::move(why);
        return std::nullopt;
    };
    // rfind takes the last dot, so "a.b.mjpeg" has the extension "mjpeg".
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos) return refuse("no extension (mjpeg, yuyv or nv12)");
    const std::string_view ext = fileName.substr(dot + 1);
    RecordingName name;
    if (ext == "mjpeg") {
        name.format = RecordingFormat::Mjpeg;
    } else if (ext == "yuyv") {
        name.format = RecordingFormat::Yuyv;
    } else if (ext == "nv12") {
        name.format = RecordingFormat::Nv12;
    } else {
        return refuse("unknown extension \"." + std::string(ext) + "\" (mjpeg, yuyv or nv12)");
    }
    const auto misnamed = [&] {
        return refuse("the name does not end in -<width>x<height>-<fps>fps." + std::string(ext));
    };
    // For "cam-640x480-30fps.yuyv" the stem becomes "cam-640x480-30", rateDash is 11, sizeDash is
    // 3, the size is "640x480" and the rate is "30".
    std::string_view stem = fileName.substr(0, dot);
    if (!stem.ends_with("fps")) return misnamed();
    stem.remove_suffix(3);
    const std::size_t rateDash = stem.rfind('-');
    if (rateDash == std::string_view::npos) return misnamed();
    // Searching from rateDash - 1 keeps the same dash from being found twice; a rateDash of 0
    // leaves no room for a size and is refused below.
    const std::size_t sizeDash = stem.rfind('-', rateDash == 0 ? 0 : rateDash - 1);
    if (rateDash == 0 || sizeDash == std::string_view::npos) return misnamed();
    const std::string_view size = stem.substr(sizeDash + 1, rateDash - sizeDash - 1);
    const std::size_t x = size.find('x');
    if (x == std::string_view::npos) return misnamed();
    const auto width = Number(size.substr(0, x), kMaxSide);
    const auto height = Number(size.substr(x + 1), kMaxSide);
    const auto fps = Number(stem.substr(rateDash + 1), kMaxFps);
    // A bad size is reported before a bad rate.
    if (!width || !height) return refuse("no frame size from 1x1 to 16384x16384 in the name");
    if (!fps) return refuse("no rate from 1 to 1000 fps in the name");
    name.width = *width;
    name.height = *height;
    name.fps = *fps;
    // Chroma is shared by two columns (YUYV) or two by two pixels (NV12).
    if (name.format != RecordingFormat::Mjpeg && name.width % 2 != 0)
        return refuse("an odd width, which " + std::string(ext) + " frames cannot have");
    if (name.format == RecordingFormat::Nv12 && name.height % 2 != 0)
        return refuse("an odd height, which nv12 frames cannot have");
    return name;
}

std::vector<FrameSpan> SplitMjpeg(const std::uint8_t* data, std::size_t size)
{
    std::vector<FrameSpan> frames;
    // Null data gives no frames, which ListFrames reports as "no frame in it".
    if (data == nullptr) return frames;
    // Bytes before the first frame start are skipped. After that each frame runs to where the next
    // one begins, so the frames cover everything from the first SOI to the end without gaps.
    for (std::size_t start = NextFrame(data, size, 0); start < size;) {
        const std::size_t end = FrameEnd(data, size, start);
        frames.push_back({start, end - start});
        start = end;
    }
    return frames;
}

std::size_t RawFrameBytes(const RecordingName& name)
{
    // 640x480 is 614400 bytes as YUYV and 460800 as NV12.
    const std::size_t pixels = std::size_t{name.width} * name.height;
    switch (name.format) {
    case RecordingFormat::Yuyv: return pixels * 2;
    case RecordingFormat::Nv12: return pixels * 3 / 2;
    case RecordingFormat::Mjpeg: return 0;
    }
    return 0;
}

std::optional<std::size_t> RawFrameCount(std::size_t length, std::size_t frameBytes)
{
    // A zero frame size or a partial last frame gives no count; an empty file gives zero frames.
    if (frameBytes == 0 || length % frameBytes != 0) return std::nullopt;
    return length / frameBytes;
}

std::vector<FrameSpan> ListFrames(const RecordingName& name, const std::uint8_t* data,
                                  std::size_t size, std::string* reason)
{
    std::vector<FrameSpan> frames;
    if (name.format == RecordingFormat::Mjpeg) {
        frames = SplitMjpeg(data, size);
    } else {
        const std::size_t frameBytes = RawFrameBytes(name);
        const auto count = RawFrameCount(size, frameBytes);
        if (!count) {
            if (reason != nullptr)
                *reason = "its length, " + std::to_string(size) +
                          " bytes, is not a whole number of frames of " +
                          std::to_string(frameBytes) + " bytes";
            return frames;
        }
        for (std::size_t i = 0; i < *count; ++i) frames.push_back({i * frameBytes, frameBytes});
    }
    // Reached with an empty list only for an MJPEG file without a frame start or an empty raw
    // file; a length error has already returned with its own reason.
    if (frames.empty() && reason != nullptr) *reason = "no frame in it";
    return frames;
}

}  // namespace capture::demo
