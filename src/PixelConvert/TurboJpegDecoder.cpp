// The JPEG decoder of the Linux build: libjpeg-turbo through its libjpeg API,
// with an error manager of our own, so that each warning is judged on its own
// instead of every warning counting as a failure.
#include "PixelConvert/JpegDecoder.h"

#include <climits>
#include <csetjmp>
#include <cstddef>
#include <cstdio>  // jpeglib.h uses FILE and size_t without including them
#include <cstring>
#include <new>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace pixelconvert {

namespace {

// Half and quarter size only: the library has fast inverse transforms for
// them, while its other scales cost as much as the whole picture or more
// (7/8, 3/4, 5/8 at 1080p), and an eighth keeps only each block's average,
// too coarse to shrink from.
constexpr JpegScale kReductions[] = {{1, 2}, {1, 4}};

// Progressive frames with more scans than this are refused: each scan costs
// a pass over the whole picture, and damaged data can declare thousands.
constexpr int kMaxScans = 500;

// What libjpeg reported while reading one frame. Warnings are sorted as they
// come: those that leave the picture whole are noted, any other one stops
// the frame at once.
struct Errors {
    jpeg_error_mgr manager;  // first, so that a j_common_ptr's err leads here
    std::jmp_buf escape;
    bool endOfData = false;  // the data ended before an end-of-image marker
};

Errors& ErrorsOf(j_common_ptr info)
{
    return *reinterpret_cast<Errors*>(info->err);
}

[[noreturn]] void ExitOnError(j_common_ptr info)
{
    std::longjmp(ErrorsOf(info).escape, 1);
}

// Warnings that leave every pixel coming from the frame's own data:
// - JWRN_EXTRANEOUS_DATA: bytes before a marker that no decoding needed
//   (many webcams put a few before their restart and end-of-image markers);
// - JWRN_JPEG_EOF: the data ran out; the memory source then supplies an
//   end-of-image marker. A scan that still needed data warns next
//   (JWRN_HIT_MARKER, JWRN_MUST_RESYNC), so this one alone means only the
//   end marker was missing; see DecodeOpened for the frames where that does
//   not hold;
// - JWRN_JFIF_MAJOR, JWRN_ADOBE_XFORM: version and colour notes of header
//   segments that the decoder reads the same either way.
// Every other warning means damaged entropy data (JWRN_HIT_MARKER: the scan
// needed data where a marker came, and the rest was made up; JWRN_HUFF_BAD_CODE,
// JWRN_MUST_RESYNC: data skipped to the next restart marker) or headers that
// do not fit together (JWRN_NOT_SEQUENTIAL, JWRN_BOGUS_PROGRESSION).
void OnMessage(j_common_ptr info, int level)
{
    if (level >= 0) return;  // trace messages
    Errors& errors = ErrorsOf(info);
    switch (info->err->msg_code) {
    case JWRN_JPEG_EOF: errors.endOfData = true; return;
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_JFIF_MAJOR:
    case JWRN_ADOBE_XFORM: return;
    default: std::longjmp(errors.escape, 1);
    }
}

void IgnoreOutput(j_common_ptr) {}

void CountScans(j_common_ptr info)
{
    if (info->is_decompressor &&
        reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxScans) {
        std::longjmp(ErrorsOf(info).escape, 1);
    }
}

class TurboJpegDecoder final : public JpegDecoder {
public:
    TurboJpegDecoder()
    {
        std::memset(&info, 0, sizeof info);
        jpeg_std_error(&errors.manager);
        errors.manager.error_exit = ExitOnError;
        errors.manager.emit_message = OnMessage;
        errors.manager.output_message = IgnoreOutput;
        progress.progress_monitor = CountScans;
    }
    ~TurboJpegDecoder() override { Close(); }
    TurboJpegDecoder(const TurboJpegDecoder&) = delete;
    TurboJpegDecoder& operator=(const TurboJpegDecoder&) = delete;

    bool ReadSize(const std::uint8_t* data, std::uint64_t length, std::int32_t* width,
                  std::int32_t* height) override
    {
        read = {};
        if (!Fits(data, length) || width == nullptr || height == nullptr || !Open(data, length)) {
            return false;
        }
        *width = static_cast<std::int32_t>(info.image_width);
        *height = static_cast<std::int32_t>(info.image_height);
        read = {data, length};
        return true;
    }

    std::span<const JpegScale> Reductions() const override { return kReductions; }

    bool Decode(const std::uint8_t* data, std::uint64_t length, std::uint8_t* rgb,
                std::int32_t width, std::int32_t height) override
    {
        // The frame whose header ReadSize has just read (as DecodeJpegInto
        // does) goes on from there.
        const bool headerRead = read.data == data && read.length == length && data != nullptr;
        read = {};
        if (!Fits(data, length) || rgb == nullptr || width < 1 || height < 1 ||
            width > kMaxJpegSide || height > kMaxJpegSide) {
            Close();
            return false;
        }
        if (!headerRead && !Open(data, length)) return false;
        const bool decoded = DecodeOpened(rgb, width, height);
        Close();
        return decoded;
    }

private:
    // Starts the frame on a new decompressor and reads its headers. The
    // decoder is kept from frame to frame, but a decompressor keeps the
    // Huffman and quantization tables of the frames it read: a frame without
    // tables would be decoded with those of the frame before instead of the
    // standard ones. Making one costs about a microsecond.
    bool Open(const std::uint8_t* data, std::uint64_t length)
    {
        Close();
        errors.endOfData = false;
        info.err = &errors.manager;
        if (setjmp(errors.escape) != 0) {
            Close();
            return false;
        }
        jpeg_create_decompress(&info);
        info.progress = &progress;
        jpeg_mem_src(&info, data, static_cast<unsigned long>(length));
        if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
            Close();
            return false;
        }
        // The arithmetic decoder runs into a marker without a warning, so a
        // frame cut short cannot be told from a whole one; cameras send
        // Huffman-coded frames.
        if (info.arith_code) {
            Close();
            return false;
        }
        return true;
    }

    // 1 when width x height is the picture's own size, 2 or 4 when it is one
    // of the reductions; 0 for any other size, whose rows would be left
    // unwritten.
    unsigned ScaleDenominator(std::int32_t width, std::int32_t height) const
    {
        const auto fullWidth = static_cast<std::int32_t>(info.image_width);
        const auto fullHeight = static_cast<std::int32_t>(info.image_height);
        if (width == fullWidth && height == fullHeight) return 1;
        for (const JpegScale scale : kReductions) {
            if (ScaledJpegSide(fullWidth, scale) == width &&
                ScaledJpegSide(fullHeight, scale) == height) {
                return static_cast<unsigned>(scale.denominator);
            }
        }
        return 0;
    }

    // Decodes the frame Open has read the headers of, straight into rgb.
    bool DecodeOpened(std::uint8_t* rgb, std::int32_t width, std::int32_t height)
    {
        const unsigned denominator = ScaleDenominator(width, height);
        if (denominator == 0) return false;
        const std::size_t rowBytes = 3 * static_cast<std::size_t>(width);
        rows.resize(static_cast<std::size_t>(height));
        for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = rgb + y * rowBytes;
        info.scale_num = 1;
        info.scale_denom = denominator;
        // The library's defaults, stated: the accurate inverse transform and
        // smooth chroma upsampling, as tjDecompress2 decodes without flags.
        info.out_color_space = JCS_EXT_RGB;
        info.dct_method = JDCT_ISLOW;
        info.do_fancy_upsampling = TRUE;

        // Nothing above is used below: longjmp may not restore locals.
        if (setjmp(errors.escape) != 0) return false;
        jpeg_calc_output_dimensions(&info);
        if (info.output_width != static_cast<JDIMENSION>(width) ||
            info.output_height != static_cast<JDIMENSION>(height) || info.output_components != 3) {
            return false;
        }
        if (!jpeg_start_decompress(&info)) return false;
        while (info.output_scanline < info.output_height) {
            if (jpeg_read_scanlines(&info, rows.data() + info.output_scanline,
                                    info.output_height - info.output_scanline) == 0) {
                return false;
            }
        }
        // A missing end marker is harmless only where running out of data
        // would have been warned about: in a single scan. A multi-scan
        // frame that ends early lacks whole scans without any other warning.
        if (errors.endOfData && jpeg_has_multiple_scans(&info)) return false;
        return info.output_scanline == info.output_height;
    }

    void Close()
    {
        jpeg_destroy_decompress(&info);  // nothing to do before the first create
        info.progress = nullptr;
    }

    static bool Fits(const std::uint8_t* data, std::uint64_t length)
    {
        return data != nullptr && length > 0 && length <= ULONG_MAX;
    }

    // The frame whose header the decompressor holds.
    struct Header {
        const std::uint8_t* data = nullptr;
        std::uint64_t length = 0;
    };

    jpeg_decompress_struct info;
    Errors errors;
    jpeg_progress_mgr progress{};
    std::vector<JSAMPROW> rows;
    Header read;
};

}  // namespace

std::unique_ptr<JpegDecoder> CreateJpegDecoder()
{
    return std::unique_ptr<JpegDecoder>(new (std::nothrow) TurboJpegDecoder());
}

}  // namespace pixelconvert
