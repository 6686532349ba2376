#include "PixelConvert/BitmapPool.h"

#if defined(ORVANE_DIRECT_BITMAPS)

#include <array>
#include <cstring>

#include <wx/rawbmp.h>

namespace pixelconvert {

namespace {

// Rows for pictures whose bitmap rows are padded (a width times 3 that is not
// a multiple of 4): written packed, then copied row by row.
std::vector<std::uint8_t>& PackedScratch(std::size_t bytes)
{
    static std::vector<std::uint8_t> scratch;
    if (scratch.size() < bytes) scratch.resize(bytes);
    return scratch;
}

}  // namespace

BitmapPool& BitmapPool::Of(Kind kind)
{
    static std::array<BitmapPool, 3> pools;
    return pools[static_cast<std::size_t>(kind)];
}

bool BitmapPool::IsFree(const wxBitmap& bitmap)
{
    return bitmap.GetRefData() != nullptr && bitmap.GetRefData()->GetRefCount() == 1;
}

wxBitmap BitmapPool::Take(wxSize size, double scale)
{
    const auto Matches = [size, scale](const wxBitmap& bitmap) {
        return bitmap.GetSize() == size && bitmap.GetScaleFactor() == scale;
    };
    for (const wxBitmap& bitmap : bitmaps) {
        if (IsFree(bitmap) && Matches(bitmap)) return bitmap;
    }
    // Free ones of another size (the camera's format changed, the window went
    // to a screen of another scale) go now.
    std::erase_if(
        bitmaps, [&Matches](const wxBitmap& bitmap) { return IsFree(bitmap) && !Matches(bitmap); });
    wxBitmap bitmap(size.x, size.y, 24);
    if (!bitmap.IsOk()) return bitmap;
    // Set while nobody shares the bitmap: setting it later copies the pixels.
    bitmap.SetScaleFactor(scale);
    if (bitmaps.size() < kKept) bitmaps.push_back(bitmap);
    return bitmap;
}

Written WritePixels(wxBitmap& bitmap, std::int32_t width, std::int32_t height,
                    const std::function<bool(std::uint8_t* rgb)>& write)
{
    wxNativePixelData pixels(bitmap);
    if (!pixels || pixels.GetWidth() != width || pixels.GetHeight() != height) {
        return Written::NoRawAccess;
    }
    std::uint8_t* first = pixels.GetPixels().m_ptr;
    const std::ptrdiff_t stride = pixels.GetRowStride();
    const std::size_t rowBytes = 3 * static_cast<std::size_t>(width);
    if (stride < static_cast<std::ptrdiff_t>(rowBytes)) return Written::NoRawAccess;
    if (stride == static_cast<std::ptrdiff_t>(rowBytes)) {
        return write(first) ? Written::Done : Written::Failed;
    }
    std::vector<std::uint8_t>& packed = PackedScratch(rowBytes * static_cast<std::size_t>(height));
    if (!write(packed.data())) return Written::Failed;
    for (std::int32_t y = 0; y < height; ++y) {
        std::memcpy(first + y * stride, packed.data() + y * rowBytes, rowBytes);
    }
    return Written::Done;
}

}  // namespace pixelconvert

#endif  // ORVANE_DIRECT_BITMAPS
