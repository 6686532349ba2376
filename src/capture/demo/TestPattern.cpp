/*
 * Draws the demo cameras' test picture into a tightly packed RGB buffer (width*3 bytes a row) and
 * converts it into the byte layout a camera delivers. RenderPattern paints the bars, the bouncing
 * block and the digits through Fill and DrawNumber. PackFrame then chooses a packer by subtype:
 * the YUV packers share the integer BT.601 Luma, ChromaU and ChromaV formulas and lay rows out by
 * the caller's stride, while MJPG goes through turbojpeg and, when asked, StripHuffmanTables.
 */
#include "TestPattern.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

#include <turbojpeg.h>

namespace capture::demo {

namespace {

struct Colour {
    std::uint8_t r, g, b;
};

// 75% bars: white, yellow, cyan, green, magenta, red, blue, black.
constexpr std::array<Colour, 8> kBars = {{{191, 191, 191},
                                          {191, 191, 0},
                                          {0, 191, 191},
                                          {0, 191, 0},
                                          {191, 0, 191},
                                          {191, 0, 0},
                                          {0, 0, 191},
                                          {0, 0, 0}}};

// 3 x 5 glyphs of the digits, one row per 3 bits.
constexpr std::array<std::array<std::uint8_t, 5>, 10> kDigits = {{
    {7, 5, 5, 5, 7},
    {2, 6, 2, 2, 7},
    {7, 1, 7, 4, 7},
    {7, 1, 7, 1, 7},
    {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7},
    {7, 4, 7, 5, 7},
    {7, 1, 1, 1, 1},
    {7, 5, 7, 5, 7},
    {7, 5, 7, 1, 7},
}};

// Clips the rectangle to the picture on every side, so callers may pass one partly outside: with
// width 640, x0 600 and w 64, x runs from 600 to 639. A rectangle wholly outside fills nothing,
// because the loop bounds cross.
void Fill(std::vector<std::uint8_t>& rgb, int width, int height, int x0, int y0, int w, int h,
          Colour c)
{
    const int x1 = std::min(width, x0 + w);
    const int y1 = std::min(height, y0 + h);
    for (int y = std::max(0, y0); y < y1; ++y) {
        std::uint8_t* p = rgb.data() + (static_cast<std::size_t>(y) * width + std::max(0, x0)) * 3;
        for (int x = std::max(0, x0); x < x1; ++x, p += 3) {
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
        }
    }
}

// Each digit is a 3 by 5 glyph whose lit bits become scale-by-scale squares, and digits advance
// 4*scale so that one empty column separates them.
void DrawNumber(std::vector<std::uint8_t>& rgb, int width, int height, int x, int y, int scale,
                std::int64_t value, Colour c)
{
    std::string digits = std::to_string(value);
    for (char d : digits) {
        const auto& glyph = kDigits[d - '0'];
        for (int row = 0; row < 5; ++row) {
            for (int col = 0; col < 3; ++col) {
                // 4 >> col tests bit 2 for the left column, bit 1 for the middle and bit 0 for the
                // right: a glyph row of 5 (binary 101) lights the left and right squares.
                if (glyph[row] & (4 >> col))
                    Fill(rgb, width, height, x + col * scale, y + row * scale, scale, scale, c);
            }
        }
        x += 4 * scale;
    }
}

// The coefficients are scaled by 256, with +128 to round: black 0,0,0 gives 16, and white
// 255,255,255 gives (220*255+128)>>8 = 219, plus 16 = 235.
std::uint8_t Luma(int r, int g, int b)
{
    return static_cast<std::uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
}
// The coefficients of U and V each sum to zero, so any grey (r = g = b) gives exactly 128.
std::uint8_t ChromaU(int r, int g, int b)
{
    return static_cast<std::uint8_t>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
}
std::uint8_t ChromaV(int r, int g, int b)
{
    return static_cast<std::uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
}

std::vector<std::uint8_t> PackRgb(const std::vector<std::uint8_t>& rgb, int width, int height,
                                  int bytes, std::int32_t stride)
{
    // The magnitude of stride is the row size in bytes; its sign only chooses whether rows run
    // top-down or bottom-up.
    const std::size_t rowBytes = static_cast<std::size_t>(std::abs(stride));
    std::vector<std::uint8_t> out(rowBytes * height, 0);
    for (int y = 0; y < height; ++y) {
        const int memoryRow = stride < 0 ? height - 1 - y : y;  // bottom-up rows
        std::uint8_t* dst = out.data() + memoryRow * rowBytes;
        const std::uint8_t* src = rgb.data() + static_cast<std::size_t>(y) * width * 3;
        for (int x = 0; x < width; ++x, dst += bytes, src += 3) {
            // Pixels go out as B, G, R, plus an opaque 255 for four-byte pixels: the reverse of
            // the source's R, G, B.
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
            if (bytes == 4) dst[3] = 255;
        }
    }
    return out;
}

// Each pair of pixels keeps its own Y but shares one U and V taken from the pair's averaged
// colour, four bytes a pair: Y U Y V for YUY2, U Y V Y for UYVY. Rows start stride bytes apart, so
// stride needs at least 2*width.
std::vector<std::uint8_t> PackPacked422(const std::vector<std::uint8_t>& rgb, int width, int height,
                                        std::int32_t stride, bool uyvy)
{
    std::vector<std::uint8_t> out(static_cast<std::size_t>(stride) * height, 0);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* src = rgb.data() + static_cast<std::size_t>(y) * width * 3;
        std::uint8_t* dst = out.data() + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x + 1 < width; x += 2, src += 6, dst += 4) {
            // The +1 rounds halves up: channels of 191 and 0 average to 96.
            const int r = (src[0] + src[3] + 1) / 2, g = (src[1] + src[4] + 1) / 2,
                      b = (src[2] + src[5] + 1) / 2;
            const std::uint8_t y0 = Luma(src[0], src[1], src[2]);
            const std::uint8_t y1 = Luma(src[3], src[4], src[5]);
            const std::uint8_t u = ChromaU(r, g, b), v = ChromaV(r, g, b);
            if (uyvy) {
                dst[0] = u, dst[1] = y0, dst[2] = v, dst[3] = y1;
            } else {
                dst[0] = y0, dst[1] = u, dst[2] = y1, dst[3] = v;
            }
        }
    }
    return out;
}

// Builds a full Y plane of stride bytes a row, then one interleaved U,V plane of height/2 rows at
// the same stride, each U,V pair covering a 2 by 2 block of pixels. The buffer starts at 128, so
// chroma left unwritten is neutral.
std::vector<std::uint8_t> PackNv12(const std::vector<std::uint8_t>& rgb, int width, int height,
                                   std::int32_t stride)
{
    // Stride 640 and height 480 give a 307200-byte Y plane and a 460800-byte frame, that is
    // 640*480*3/2.
    const std::size_t plane = static_cast<std::size_t>(stride) * height;
    std::vector<std::uint8_t> out(plane + plane / 2, 128);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* src = rgb.data() + static_cast<std::size_t>(y) * width * 3;
        for (int x = 0; x < width; ++x)
            out[y * stride + x] = Luma(src[3 * x], src[3 * x + 1], src[3 * x + 2]);
    }
    for (int y = 0; y + 1 < height; y += 2) {
        std::uint8_t* dst = out.data() + plane + static_cast<std::size_t>(y / 2) * stride;
        for (int x = 0; x + 1 < width; x += 2) {
            int r = 0, g = 0, b = 0;
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    const std::uint8_t* p =
                        rgb.data() + (static_cast<std::size_t>(y + dy) * width + x + dx) * 3;
                    r += p[0], g += p[1], b += p[2];
                }
            }
            // The +2 before dividing by 4 rounds the mean of the four pixels to nearest; U goes at
            // column x and V at x + 1 of the chroma row.
            dst[x] = ChromaU((r + 2) / 4, (g + 2) / 4, (b + 2) / 4);
            dst[x + 1] = ChromaV((r + 2) / 4, (g + 2) / 4, (b + 2) / 4);
        }
    }
    return out;
}

// Quality 80, 4:2:2 subsampling and the fast DCT; a pitch of 0 tells turbojpeg that rows are
// width*3 bytes. turbojpeg allocates the output, which is copied and then freed with tjFree, and
// an empty vector comes back when the compressor cannot be made or compression fails.
std::vector<std::uint8_t> CompressJpeg(const std::vector<std::uint8_t>& rgb, int width, int height)
{
    std::vector<std::uint8_t> jpeg;
    tjhandle compressor = tjInitCompress();
    if (compressor == nullptr) return jpeg;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (tjCompress2(compressor, rgb.data(), width, 0, height, TJPF_RGB, &buffer, &size, TJSAMP_422,
                    80, TJFLAG_FASTDCT) == 0) {
        jpeg.assign(buffer, buffer + size);
    }
    tjFree(buffer);
    tjDestroy(compressor);
    return jpeg;
}

}  // namespace

void RenderPattern(std::vector<std::uint8_t>& rgb, int width, int height, std::int64_t index,
                   int camera, int blockStep)
{
    rgb.resize(static_cast<std::size_t>(width) * height * 3);
    // Camera 2 shows its bars in the opposite order.
    for (int bar = 0; bar < 8; ++bar) {
        // Edges at bar*width/8 make the eight bars cover the whole width even when width is not a
        // multiple of 8.
        const int x0 = bar * width / 8;
        const int x1 = (bar + 1) * width / 8;
        Fill(rgb, width, height, x0, 0, x1 - x0, height, kBars[camera == 2 ? 7 - bar : bar]);
    }
    // The block is a sixth of the height (at least 8 pixels) and bounces. step runs over 2*travel
    // and folds back: at width 640 and height 480, block is 80 and travel 560, and index 80 with
    // blockStep 8 gives 640, which folds to 1120 - 640 = 480.
    const int block = std::max(8, height / 6);
    const int travel = std::max(1, width - block);
    const int step = static_cast<int>((index * blockStep) % (2 * travel));
    const int x = step < travel ? step : 2 * travel - step;
    Fill(rgb, width, height, x, height - block - height / 10, block, block, {255, 255, 255});

    // The dark box is 27*scale wide. The camera digit starts at scale and the counter at 7*scale,
    // which leaves room for five counter digits of 4*scale each.
    const int scale = std::max(2, height / 40);
    Fill(rgb, width, height, 0, 0, 27 * scale, 7 * scale, {16, 16, 16});
    DrawNumber(rgb, width, height, scale, scale, scale, camera, {255, 255, 0});
    DrawNumber(rgb, width, height, 7 * scale, scale, scale, index, {255, 255, 255});
}

std::vector<std::uint8_t> PackFrame(const Guid& subtype, const std::vector<std::uint8_t>& rgb,
                                    int width, int height, std::int32_t stride,
                                    bool withHuffmanTables)
{
    // RGB32 and ARGB32 share the four-byte packer with opaque alpha. An unknown subtype yields an
    // empty vector, as does a failed JPEG compression.
    if (subtype == kSubtypeRgb32 || subtype == kSubtypeArgb32)
        return PackRgb(rgb, width, height, 4, stride);
    if (subtype == kSubtypeRgb24) return PackRgb(rgb, width, height, 3, stride);
    if (subtype == kSubtypeYuy2) return PackPacked422(rgb, width, height, stride, false);
    if (subtype == kSubtypeUyvy) return PackPacked422(rgb, width, height, stride, true);
    if (subtype == kSubtypeNv12) return PackNv12(rgb, width, height, stride);
    if (subtype == kSubtypeMjpg) {
        std::vector<std::uint8_t> jpeg = CompressJpeg(rgb, width, height);
        return withHuffmanTables ? jpeg : StripHuffmanTables(jpeg);
    }
    return {};
}

// Input that does not start with SOI comes back unchanged; otherwise marker segments are copied
// one by one, except each DHT (0xC4).
std::vector<std::uint8_t> StripHuffmanTables(const std::vector<std::uint8_t>& jpeg)
{
    std::vector<std::uint8_t> out;
    std::size_t i = 0;
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return jpeg;
    out.insert(out.end(), jpeg.begin(), jpeg.begin() + 2);
    i = 2;
    // Marker segments up to the start of scan, whose entropy-coded data follows.
    while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF) {
        const std::uint8_t marker = jpeg[i + 1];
        // The big-endian length counts its own two bytes but not the marker: FF C4 00 1F is a DHT
        // whose next marker lies 2 + 31 = 33 bytes on.
        const std::size_t length = static_cast<std::size_t>(jpeg[i + 2]) << 8 | jpeg[i + 3];
        // At the start of scan, at a segment that would run past the end, or at a byte that is not
        // 0xFF, the walk stops and everything from there on is copied as it is.
        if (marker == 0xDA || i + 2 + length > jpeg.size()) break;
        if (marker != 0xC4) out.insert(out.end(), jpeg.begin() + i, jpeg.begin() + i + 2 + length);
        i += 2 + length;
    }
    out.insert(out.end(), jpeg.begin() + i, jpeg.end());
    return out;
}

}  // namespace capture::demo
