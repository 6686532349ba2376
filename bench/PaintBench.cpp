// The bitmap side of the picture path, under a display (xvfb-run): frames to
// bitmaps, and the whole path of one frame as the program runs it (the copy
// of the camera's buffer, conversion or decoding to the frame's bitmap, the
// keep-aspect letterbox and drawing it into the window-sized target), in
// three versions:
//   before:   a wxImage per frame, ConvertToImage and wxImage::Scale HIGH, a
//             second bitmap, the letterbox drawn with a memory DC;
//   previous: a wxImage per frame turned into the bitmap, the scaler reading
//             the bitmap, the letterbox drawn with a memory DC;
//   now:      converted or decoded straight into recycled bitmaps, the picture
//             scaled straight into the letterbox's pixels.
// Each run also reports the heap allocations per frame (allocs).
#include "AllocationCount.h"
#include "BenchFrames.h"
#include "BenchSummary.h"
#include "TjReference.h"

#include "PixelConvert/FrameBitmap.h"
#include "PixelConvert/JpegDecoder.h"
#include "PixelConvert/PixelConvert.h"

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/init.h>

namespace {

using bench::Bytes;
using bench::Size;

enum class Version { Before, Previous, Now };

const char* NameOf(Version version)
{
    switch (version) {
    case Version::Before: return "before";
    case Version::Previous: return "previous";
    case Version::Now: return "now";
    }
    return "";
}

Size Target(Size size)
{
    return size.width * 3 == size.height * 4 ? Size{800, 600} : Size{800, 450};
}

wxRect Fit(wxSize from, wxSize area)
{
    const double scale = std::min(double(area.x) / from.x, double(area.y) / from.y);
    const wxSize fit(int(from.x * scale + 0.5), int(from.y * scale + 0.5));
    return wxRect(wxPoint((area.x - fit.x) / 2, (area.y - fit.y) / 2), fit);
}

// The frame to a bitmap through a wxImage, as before this path was direct.
wxBitmap ThroughImage(const Bytes& frame, Size size, bool mjpeg)
{
    if (mjpeg) {
        // A decoder set up for the frame, decoding into the image.
        const std::unique_ptr<pixelconvert::JpegDecoder> decoder = pixelconvert::CreateJpegDecoder();
        wxImage image;
        if (!decoder || !pixelconvert::DecodeJpegInto(
                            *decoder, frame.data(), frame.size(),
                            [&image](std::int32_t width, std::int32_t height) -> std::uint8_t* {
                                if (!image.Create(width, height, false)) return nullptr;
                                return image.GetData();
                            })) {
            return {};
        }
        return wxBitmap(image, -1);
    }
    wxImage image(size.width, size.height, false);
    pixelconvert::Yuy2ToRgb(frame.data(), frame.size(), size.width, size.height, 2 * size.width,
                            image.GetData());
    return wxBitmap(image, -1);
}

// The paint handler's composite, drawn with a memory DC.
wxBitmap CompositeWithDc(const wxBitmap& frame, wxSize area, bool wxHigh)
{
    const wxRect fit = Fit(frame.GetSize(), area);
    wxBitmap composite(area.x, area.y);
    {
        wxMemoryDC memory(composite);
        memory.SetBrush(*wxBLACK_BRUSH);
        memory.SetPen(*wxTRANSPARENT_PEN);
        memory.DrawRectangle(0, 0, area.x, area.y);
        const wxBitmap scaled =
            wxHigh ? wxBitmap(frame.ConvertToImage().Scale(fit.width, fit.height, wxIMAGE_QUALITY_HIGH), -1)
                   : ScaleBitmap(frame, fit.GetSize());
        memory.DrawBitmap(scaled, fit.x, fit.y, false);
    }
    return composite;
}

wxBitmap Composite(const wxBitmap& frame, wxSize area, Version version)
{
    if (version == Version::Now) return LetterboxBitmap(frame, area, Fit(frame.GetSize(), area));
    return CompositeWithDc(frame, area, version == Version::Before);
}

void CountAllocations(benchmark::State& state, std::uint64_t before)
{
    if (!bench::AllocationsCounted() || state.iterations() == 0) return;
    state.counters["allocs"] = static_cast<double>(bench::AllocationCount() - before) /
                               static_cast<double>(state.iterations());
}

void ToBitmap(benchmark::State& state, Size size, bool mjpeg, Version version)
{
    const Bytes photo = bench::PhotoRgb(size.width, size.height);
    const Bytes frame = mjpeg ? bench::ToJpeg422(photo, size.width, size.height)
                              : bench::ToYuy2(photo, size.width, size.height);
    const std::uint64_t allocations = bench::AllocationCount();
    for (auto _ : state) {
        const wxBitmap bitmap =
            version != Version::Now ? ThroughImage(frame, size, mjpeg)
            : mjpeg ? DecodeMjpeg(frame.data(), frame.size())
                    : ConvertYuy2(frame.data(), frame.size(), size.width, size.height, 2 * size.width);
        if (!bitmap.IsOk()) state.SkipWithError("no bitmap");
    }
    CountAllocations(state, allocations);
}

// The reference of DecodeMjpeg: libjpeg-turbo alone into a reused buffer.
void TjDecompress(benchmark::State& state, Size size)
{
    const Bytes photo = bench::PhotoRgb(size.width, size.height);
    TjDecompressLoop(state, bench::ToJpeg422(photo, size.width, size.height), size.width, size.height);
}

// The whole path of one tick and one paint. The previous frame's bitmap and
// letterbox are held until the next ones replace them, as the frame and its
// letterbox cache are in the window.
void WholePath(benchmark::State& state, Size size, bool mjpeg, Version version)
{
    const Bytes photo = bench::PhotoRgb(size.width, size.height);
    const Bytes frame = mjpeg ? bench::ToJpeg422(photo, size.width, size.height)
                              : bench::ToYuy2(photo, size.width, size.height);
    const Size to = Target(size);
    const wxSize area(to.width, to.height);
    wxBitmap window(area.x, area.y);
    wxMemoryDC windowDc(window);
    Bytes kept;  // the reused copy of the camera's buffer
    wxBitmap shown;
    wxBitmap letterbox;
    const std::uint64_t allocations = bench::AllocationCount();
    for (auto _ : state) {
        wxBitmap bitmap;
        if (version == Version::Now) {
            kept.assign(frame.begin(), frame.end());
            bitmap = mjpeg ? DecodeMjpeg(kept.data(), kept.size())
                           : ConvertYuy2(kept.data(), kept.size(), size.width, size.height,
                                         2 * size.width);
        } else {
            const Bytes copy(frame);
            bitmap = ThroughImage(copy, size, mjpeg);
        }
        shown = bitmap;
        letterbox = Composite(shown, area, version);
        windowDc.DrawBitmap(letterbox, 0, 0, false);
        if (!letterbox.IsOk()) state.SkipWithError("no composite");
    }
    CountAllocations(state, allocations);
}

// The letterbox alone, from a bitmap made once.
void KeepAspect(benchmark::State& state, Size size, Version version)
{
    const Bytes photo = bench::PhotoRgb(size.width, size.height);
    wxImage image(size.width, size.height, false);
    std::copy(photo.begin(), photo.end(), image.GetData());
    const wxBitmap frame(image, -1);
    const Size to = Target(size);
    wxBitmap letterbox;
    for (auto _ : state) {
        letterbox = Composite(frame, wxSize(to.width, to.height), version);
        if (!letterbox.IsOk()) state.SkipWithError("no composite");
    }
}

class BenchApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

void RegisterAll()
{
    const Version versions[] = {Version::Before, Version::Previous, Version::Now};
    for (const Size size : bench::kSizes) {
        const std::string s = bench::SizeName(size);
        const std::string to = bench::SizeName(Target(size));
        for (const Version version : {Version::Previous, Version::Now}) {
            const std::string when = NameOf(version);
            benchmark::RegisterBenchmark(("Bitmap/Yuy2/" + when + "/" + s).c_str(), ToBitmap, size,
                                         false, version);
            benchmark::RegisterBenchmark(("Bitmap/Mjpeg/" + when + "/" + s).c_str(), ToBitmap, size,
                                         true, version);
        }
        benchmark::RegisterBenchmark(("TjDecompress2/" + s).c_str(), TjDecompress, size);
        bench::AddRatio("Bitmap/Mjpeg/" + s + " now / tjDecompress2", "Bitmap/Mjpeg/now/" + s,
                        "TjDecompress2/" + s);
        bench::AddRatio("Bitmap/Yuy2/" + s + " now / previous", "Bitmap/Yuy2/now/" + s,
                        "Bitmap/Yuy2/previous/" + s);
        for (const Version version : versions) {
            const std::string when = NameOf(version);
            benchmark::RegisterBenchmark(("KeepAspectPaint/" + when + "/" + s + "->" + to).c_str(),
                                         KeepAspect, size, version);
            benchmark::RegisterBenchmark(("WholePath/Yuy2/" + when + "/" + s + "->" + to).c_str(),
                                         WholePath, size, false, version);
            benchmark::RegisterBenchmark(("WholePath/Mjpeg/" + when + "/" + s + "->" + to).c_str(),
                                         WholePath, size, true, version);
        }
        for (const std::string what : {"KeepAspectPaint/", "WholePath/Yuy2/", "WholePath/Mjpeg/"}) {
            for (const std::string ref : {"previous", "before"}) {
                bench::AddRatio(what + s + " now / " + ref, what + "now/" + s + "->" + to,
                                what + ref + "/" + s + "->" + to);
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    wxApp::SetInstance(new BenchApp());
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "The toolkit could not start: is there a display? Use xvfb-run.\n");
        return 1;
    }
    RegisterAll();
    const int result = bench::RunWithSummary(argc, argv);
    wxEntryCleanup();
    return result;
}
