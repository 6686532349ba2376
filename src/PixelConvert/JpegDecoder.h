// The seam between motion-JPEG decoding and the library that does it:
// libjpeg-turbo's libjpeg API on Linux (TurboJpegDecoder.cpp); the Windows
// build plugs its own decoder in behind the same interface.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>

namespace pixelconvert {

// A decoder's scale: numerator / denominator of the picture's sides.
struct JpegScale {
    std::int32_t numerator;
    std::int32_t denominator;
};

// A side of the picture scaled, rounded up as the decoder rounds it.
std::int32_t ScaledJpegSide(std::int32_t side, JpegScale scale);

class JpegDecoder {
public:
    virtual ~JpegDecoder() = default;

    // The picture size from the frame's headers; false when the data is not a
    // JPEG picture this decoder can read.
    virtual bool ReadSize(const std::uint8_t* data, std::uint64_t length, std::int32_t* width,
                          std::int32_t* height) = 0;

    // The scales below 1 this decoder applies while decoding (in the
    // inverse DCT), for a fraction of the cost of the whole picture; none
    // when it does not scale.
    virtual std::span<const JpegScale> Reductions() const { return {}; }

    // Decodes the whole picture into rgb: width * height * 3 bytes, R, G, B,
    // rows top to bottom, at the size ReadSize gave or that size scaled by
    // one of Reductions (see ScaledJpegSide).
    // True only when every pixel comes from the frame's own data. Webcams'
    // whole frames decode: stray bytes before a restart or end-of-image
    // marker, padding after the end marker, a missing end marker after
    // complete scan data, no Huffman tables (the standard ones). False when
    // the data ends or breaks before the picture is complete (cut short, a
    // bad Huffman code, a marker where scan data belongs, restart markers
    // out of order) or on any other error; rgb then holds no picture that
    // may be shown.
    virtual bool Decode(const std::uint8_t* data, std::uint64_t length, std::uint8_t* rgb,
                        std::int32_t width, std::int32_t height) = 0;
};

// This platform's decoder; null when it cannot be started.
std::unique_ptr<JpegDecoder> CreateJpegDecoder();

// The largest picture side a frame may declare; larger sizes are refused
// before anything is allocated for them.
inline constexpr std::int32_t kMaxJpegSide = 8192;

// Where a decoded picture of the given size goes: width * height * 3 bytes,
// or null to give up.
using PictureTarget = std::function<std::uint8_t*(std::int32_t width, std::int32_t height)>;

// The picture size from the frame's headers, refused (false) outside 1 to
// kMaxJpegSide.
bool ReadJpegSize(JpegDecoder& decoder, const std::uint8_t* data, std::uint64_t length,
                  std::int32_t* width, std::int32_t* height);

// Whether a picture of fullWidth x fullHeight may be decoded at the smaller
// size width x height (it will be shown no larger than that).
using ReducedSizeFilter = std::function<bool(std::int32_t fullWidth, std::int32_t fullHeight,
                                             std::int32_t width, std::int32_t height)>;

// The size to decode a picture of fullWidth x fullHeight at: the smallest of
// its sizes scaled by the decoder's reductions that accept takes, or its own
// size when accept is empty or takes none.
void ChooseDecodedSize(const JpegDecoder& decoder, std::int32_t fullWidth, std::int32_t fullHeight,
                       const ReducedSizeFilter& accept, std::int32_t* width, std::int32_t* height);

// Writes a picture of width x height: calls fill with room for it (width *
// height * 3 bytes, R, G, B rows) and returns what fill returned, or false
// when it has no room.
using PictureWriter = std::function<bool(std::int32_t width, std::int32_t height,
                                         const std::function<bool(std::uint8_t* rgb)>& fill)>;

// Reads the size, refuses sizes outside 1 to kMaxJpegSide, chooses the size
// to decode at (ChooseDecodedSize) and decodes through write. True only for a
// whole picture.
bool DecodeJpegWith(JpegDecoder& decoder, const std::uint8_t* data, std::uint64_t length,
                    const PictureWriter& write, const ReducedSizeFilter& accept = {});

// DecodeJpegWith into the buffer target gives for the chosen size.
bool DecodeJpegInto(JpegDecoder& decoder, const std::uint8_t* data, std::uint64_t length,
                    const PictureTarget& target, const ReducedSizeFilter& accept = {});

// This platform's decoder for one frame, kept from frame to frame: setting
// one up costs more than decoding a small frame. The program's one kept
// decoder is lent to one holder at a time, on the thread that created it (a
// decoder may hold per-thread state); any other holder gets a decoder of its
// own. Null (false) when no decoder can be started.
class JpegDecoderLease {
public:
    JpegDecoderLease();
    ~JpegDecoderLease();
    JpegDecoderLease(const JpegDecoderLease&) = delete;
    JpegDecoderLease& operator=(const JpegDecoderLease&) = delete;

    explicit operator bool() const { return decoder != nullptr; }
    JpegDecoder& operator*() const { return *decoder; }
    JpegDecoder* operator->() const { return decoder; }

private:
    std::unique_lock<std::mutex> lock;
    std::unique_ptr<JpegDecoder> own;
    JpegDecoder* decoder = nullptr;
};

}  // namespace pixelconvert
