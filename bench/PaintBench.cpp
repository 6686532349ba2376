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
// Each run also reports the heap allocations per frame (allocs). A 1920x1080
// frame is also shown in 1600x900, the 800x450 window on a screen at 200 %,
// where the picture is made at device pixels (now only); so is a 3840x2160
// frame, whose rows (now only, RGB32 too) have memcpy of the frame as their
// floor and report the largest allocation after the first two frames.
#include "AllocationCount.h"
#include "BenchFrames.h"
#include "BenchSummary.h"
#include "TjReference.h"

#include "PaintBitmap.h"
#include "PaintGeometry.h"
#include "PixelConvert/BitmapPool.h"
#include "PixelConvert/FrameBitmap.h"
#include "PixelConvert/JpegDecoder.h"
#include "PixelConvert/PixelConvert.h"

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/rawbmp.h>

namespace {

using bench::Bytes;
using bench::Size;

enum class Version { Before, Previous, Now };
enum class Format { Yuy2, Nv12, Rgb32, Mjpeg, MjpegClean };

const char* NameOf(Format format)
{
    switch (format) {
    case Format::Yuy2: return "Yuy2";
    case Format::Nv12: return "Nv12";
    case Format::Rgb32: return "Rgb32";
    case Format::Mjpeg: return "Mjpeg";
    case Format::MjpegClean: return "MjpegClean";
    }
    return "";
}

// The picture the frames show, made once per size.
const bench::Bytes& Photo(Size size)
{
    static std::map<std::pair<int, int>, Bytes> cache;
    Bytes& photo = cache[{size.width, size.height}];
    if (photo.empty()) photo = bench::PhotoRgb(size.width, size.height);
    return photo;
}

bench::Bytes MakeCameraFrame(Format format, Size size)
{
    const Bytes& photo = Photo(size);
    switch (format) {
    case Format::Yuy2: return bench::ToYuy2(photo, size.width, size.height);
    case Format::Nv12: return bench::ToNv12(photo, size.width, size.height);
    case Format::Rgb32: return bench::ToRgb32(photo, size.width, size.height);
    case Format::Mjpeg: return bench::ToJpeg422(photo, size.width, size.height);
    case Format::MjpegClean:
        return bench::ToJpeg422(bench::CleanPhotoRgb(size.width, size.height), size.width,
                                size.height);
    }
    return {};
}

// Made once per format and size: a 3840x2160 frame takes longer to make than
// a repetition of its benchmark.
const bench::Bytes& CameraFrame(Format format, Size size)
{
    static std::map<std::tuple<int, int, int>, Bytes> cache;
    Bytes& frame = cache[{static_cast<int>(format), size.width, size.height}];
    if (frame.empty()) frame = MakeCameraFrame(format, size);
    return frame;
}

bool Is4k(Size size)
{
    return size.width == bench::kSize4k.width && size.height == bench::kSize4k.height;
}

const char* NameOf(Version version)
{
    switch (version) {
    case Version::Before: return "before";
    case Version::Previous: return "previous";
    case Version::Now: return "now";
    }
    return "";
}

// The window's area at scale 1.
Size Target(Size size)
{
    return size.width * 3 == size.height * 4 ? Size{800, 600} : Size{800, 450};
}

// The areas a frame of that size is shown in: the window at scale 1, and a
// 1920x1080 or 3840x2160 frame also at scale 2 (the same window in device
// pixels).
std::vector<Size> AreasOf(Size size)
{
    std::vector<Size> areas{Target(size)};
    if ((size.width == 1920 && size.height == 1080) || Is4k(size)) areas.push_back({1600, 900});
    return areas;
}

bool IsTarget(Size size, Size area)
{
    return area.width == Target(size).width && area.height == Target(size).height;
}

// A ratio's label names the frame's size alone at scale 1, as it always has,
// and the area too at scale 2.
std::string Shown(Size size, Size area)
{
    const std::string s = bench::SizeName(size);
    return IsTarget(size, area) ? s : s + "->" + bench::SizeName(area);
}

// As the window fits the picture.
wxRect Fit(wxSize from, wxSize area)
{
    return LetterboxRect(from, area);
}

// As the window asks a frame to be decoded or converted: smaller where that
// paints the same.
pixelconvert::ReducedSizeFilter ShownIn(wxSize area)
{
    return [area](std::int32_t fullWidth, std::int32_t fullHeight, std::int32_t width,
                  std::int32_t height) {
        return ReducedPictureServes(wxSize(fullWidth, fullHeight), wxSize(width, height), area,
                                    true);
    };
}

// The frame to a bitmap through a wxImage (the before and previous versions).
wxBitmap ThroughImage(const Bytes& frame, Size size, bool mjpeg)
{
    if (mjpeg) {
        // A decoder set up for the frame, decoding into the image.
        const std::unique_ptr<pixelconvert::JpegDecoder> decoder =
            pixelconvert::CreateJpegDecoder();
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
            wxHigh
                ? wxBitmap(
                      frame.ConvertToImage().Scale(fit.width, fit.height, wxIMAGE_QUALITY_HIGH), -1)
                : ScaleBitmap(frame, fit.GetSize());
        memory.DrawBitmap(scaled, fit.x, fit.y, false);
    }
    return composite;
}

// The screen's scale a target area stands for: 1600x900 is the 800x450
// window at 200 %, where the letterbox carries the factor 2 and the window's
// DC draws it 1:1.
double ScaleOf(wxSize area)
{
    return area.x >= 1600 ? 2.0 : 1.0;
}

// A target of area pixels at that scale, as the window's DC is.
wxBitmap WindowTarget(wxSize area)
{
    const double scale = ScaleOf(area);
    wxBitmap window;
    window.CreateWithDIPSize(wxSize(wxRound(area.x / scale), wxRound(area.y / scale)), scale, 24);
    return window;
}

wxBitmap Composite(const wxBitmap& frame, wxSize area, Version version)
{
    if (version == Version::Now) {
        return LetterboxBitmap(frame, area, Fit(frame.GetSize(), area), ScaleOf(area));
    }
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
        const wxBitmap bitmap = version != Version::Now ? ThroughImage(frame, size, mjpeg)
                                : mjpeg                 ? DecodeMjpeg(frame.data(), frame.size())
                                        : ConvertYuy2(frame.data(), frame.size(), size.width,
                                                      size.height, 2 * size.width);
        if (!bitmap.IsOk()) state.SkipWithError("no bitmap");
    }
    CountAllocations(state, allocations);
}

// The reference of DecodeMjpeg: libjpeg-turbo alone into a reused buffer.
// At a smaller decoded size, libjpeg-turbo scales in its inverse transform.
void TjDecompress(benchmark::State& state, Size size, Format format, Size decoded)
{
    TjDecompressLoop(state, CameraFrame(format, size), decoded.width, decoded.height);
}

// The size DecodeMjpeg makes a motion-JPEG frame of that size shown in the
// area: found by decoding it once, so that the reference decodes as much.
Size DecodedSize(Size size, Size area)
{
    const Bytes& frame = CameraFrame(Format::Mjpeg, size);
    const wxBitmap picture =
        DecodeMjpeg(frame.data(), frame.size(), ShownIn(wxSize(area.width, area.height)));
    if (!picture.IsOk()) return size;
    return {picture.GetWidth(), picture.GetHeight()};
}

// The whole path of one tick and one paint. The previous frame's bitmap and
// letterbox are held until the next ones replace them, as the frame and its
// letterbox cache are in the window. (before and previous: YUY2 and MJPEG.)
void WholePath(benchmark::State& state, Size size, Size to, Format format, Version version)
{
    const bool mjpeg = format == Format::Mjpeg || format == Format::MjpegClean;
    const Bytes& frame = CameraFrame(format, size);
    const wxSize area(to.width, to.height);
    wxBitmap window = WindowTarget(area);
    wxMemoryDC windowDc(window);
    Bytes kept;  // the reused copy of the camera's buffer
    wxBitmap shown;
    wxBitmap letterbox;
    std::int64_t frames = 0;
    bool failed = false;
    const auto OneFrame = [&] {
        wxBitmap bitmap;
        if (version == Version::Now) {
            kept.assign(frame.begin(), frame.end());
            // As the window reads a frame: smaller where the picture shown
            // is that small.
            switch (format) {
            case Format::Yuy2:
                bitmap = ConvertFrame(pixelconvert::FrameFormat::Yuy2, kept.data(), kept.size(),
                                      size.width, size.height, 2 * size.width, ShownIn(area));
                break;
            case Format::Nv12:
                bitmap = ConvertFrame(pixelconvert::FrameFormat::Nv12, kept.data(), kept.size(),
                                      size.width, size.height, size.width, ShownIn(area));
                break;
            case Format::Rgb32:
                bitmap = ConvertFrame(pixelconvert::FrameFormat::Rgb32, kept.data(), kept.size(),
                                      size.width, size.height, 4 * size.width, ShownIn(area));
                break;
            case Format::Mjpeg:
            case Format::MjpegClean:
                bitmap = DecodeMjpeg(kept.data(), kept.size(), ShownIn(area));
                break;
            }
        } else {
            const Bytes copy(frame);
            bitmap = ThroughImage(copy, size, mjpeg);
        }
        shown = bitmap;
        letterbox = Composite(shown, area, version);
        windowDc.DrawBitmap(letterbox, 0, 0, false);
        if (!letterbox.IsOk()) failed = true;
        // The first two frames of a run may make the bitmaps of their sizes:
        // the one shown is held while the next is made.
        if (++frames == 2) bench::ResetLargestAllocation();
    };
    // A 3840x2160 run has few frames: its first two (the copy's buffer, the
    // bitmaps of sizes other runs left in the pools), which the program makes
    // once per stream, come before the timing instead of weighing on it.
    if (Is4k(size)) {
        OneFrame();
        OneFrame();
    }
    const std::uint64_t allocations = bench::AllocationCount();
    for (auto _ : state) {
        OneFrame();
        if (failed) state.SkipWithError("no composite");
    }
    CountAllocations(state, allocations);
    state.counters["frameKiB"] = static_cast<double>(frame.size()) / 1024;
    if (bench::AllocationsCounted() && frames > 2) {
        state.counters["maxAllocKiB"] = static_cast<double>(bench::LargestAllocation()) / 1024;
    }
}

// Copying the camera's frame: the floor of the whole path of an
// uncompressed frame.
void Memcpy(benchmark::State& state, Size size, Format format)
{
    const Bytes& frame = CameraFrame(format, size);
    Bytes copy(frame.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), frame.data(), frame.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
}

// The same job as a player built on libswscale does it: the copy of the
// camera's buffer, then YUYV422 or NV12 to RGB24 at the fitted size with
// SWS_BICUBIC, into a reused buffer (no bitmap, no letterbox, no drawing).
void Swscale(benchmark::State& state, Size size, Size to, Format format)
{
    const Bytes& frame = CameraFrame(format, size);
    const wxRect fit = Fit(wxSize(size.width, size.height), wxSize(to.width, to.height));
    const bool nv12 = format == Format::Nv12;
    SwsContext* context = sws_getContext(
        size.width, size.height, nv12 ? AV_PIX_FMT_NV12 : AV_PIX_FMT_YUYV422, fit.width, fit.height,
        AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (context == nullptr) {
        state.SkipWithError("no libswscale context");
        return;
    }
    Bytes kept;
    Bytes rgb(static_cast<std::size_t>(fit.width) * fit.height * 3);
    for (auto _ : state) {
        kept.assign(frame.begin(), frame.end());
        const std::uint8_t* planes[2] = {kept.data(), nullptr};
        int strides[2] = {2 * size.width, 0};
        if (nv12) {
            planes[1] = kept.data() + static_cast<std::size_t>(size.width) * size.height;
            strides[0] = size.width;
            strides[1] = size.width;
        }
        std::uint8_t* out[1] = {rgb.data()};
        const int outStride[1] = {3 * fit.width};
        if (sws_scale(context, planes, strides, 0, size.height, out, outStride) != fit.height) {
            state.SkipWithError("sws_scale failed");
        }
        benchmark::DoNotOptimize(rgb.data());
    }
    sws_freeContext(context);
}

// The letterbox alone, from a bitmap made once.
void KeepAspect(benchmark::State& state, Size size, Size to, Version version)
{
    const Bytes& photo = Photo(size);
    wxImage image(size.width, size.height, false);
    std::copy(photo.begin(), photo.end(), image.GetData());
    const wxBitmap frame(image, -1);
    wxBitmap letterbox;
    const std::uint64_t allocations = bench::AllocationCount();
    for (auto _ : state) {
        letterbox = Composite(frame, wxSize(to.width, to.height), version);
        if (!letterbox.IsOk()) state.SkipWithError("no composite");
    }
    CountAllocations(state, allocations);
}

// The toolkit drawing a new letterbox into the window-sized target, the last
// step of the whole path. Where the letterbox is written into its drawing
// surface (GTK), the surface is drawn as it is; a bitmap written through
// raw access would have GTK make a new surface from its pixels at each draw.
void Draw(benchmark::State& state, Size size, Size to)
{
    const Bytes photo = bench::PhotoRgb(size.width, size.height);
    wxImage image(size.width, size.height, false);
    std::copy(photo.begin(), photo.end(), image.GetData());
    const wxSize area(to.width, to.height);
    const wxBitmap letterbox = LetterboxBitmap(
        wxBitmap(image, -1), area, Fit(wxSize(size.width, size.height), area), ScaleOf(area));
    wxBitmap window = WindowTarget(area);
    wxMemoryDC windowDc(window);
    const std::uint64_t allocations = bench::AllocationCount();
    for (auto _ : state) {
        {
            wxBitmap written(letterbox);
#if defined(ORVANE_DIRECT_BITMAPS)
            pixelconvert::SurfacePixels pixels(written);
#else
            wxNativePixelData pixels(written);
#endif
            if (!pixels) state.SkipWithError("no write access");
        }
        windowDc.DrawBitmap(letterbox, 0, 0, false);
    }
    CountAllocations(state, allocations);
}

class BenchApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

// The whole motion-JPEG path against libjpeg-turbo decoding alone as much
// as the path decodes for each area, with the reduced references registered
// once each; limit sets a repetition's time (0: the default).
void RegisterMjpegReferences(Size size, std::set<std::string>& reducedReferences, double limit = 0)
{
    const std::string s = bench::SizeName(size);
    for (const Size area : AreasOf(size)) {
        const Size decoded = DecodedSize(size, area);
        const bool reduced = decoded.width != size.width || decoded.height != size.height;
        const std::string at = s + "->" + bench::SizeName(area);
        for (const Format format : {Format::Mjpeg, Format::MjpegClean}) {
            const std::string f = NameOf(format);
            std::string reference =
                format == Format::Mjpeg ? "TjDecompress2/" + s : "TjDecompress2/Clean/" + s;
            if (reduced) {
                reference += "->" + bench::SizeName(decoded);
                if (reducedReferences.insert(reference).second) {
                    benchmark::internal::Benchmark* registered = benchmark::RegisterBenchmark(
                        reference.c_str(), TjDecompress, size, format, decoded);
                    if (limit > 0) registered->MinTime(limit);
                }
            }
            bench::AddRatio("WholePath/" + f + "/" + Shown(size, area) + " now / tjDecompress2 " +
                                bench::SizeName(decoded),
                            "WholePath/" + f + "/now/" + at, reference);
        }
    }
}

// A 3840x2160 frame, the program's version only: the whole path of each
// format into both areas, its floor (memcpy of an uncompressed frame,
// libjpeg-turbo at the decoded size for motion JPEG) and the letterbox alone.
void Register4k(std::set<std::string>& reducedReferences)
{
    const Size size = bench::kSize4k;
    const std::string s = bench::SizeName(size);
    const auto Register = [](const std::string& name, auto&&... arguments) {
        benchmark::RegisterBenchmark(name.c_str(), arguments...)->MinTime(bench::kMinTime4k);
    };
    for (const Format format : {Format::Yuy2, Format::Nv12, Format::Rgb32}) {
        Register("Memcpy/" + std::string(NameOf(format)) + "/" + s, Memcpy, size, format);
    }
    Register("TjDecompress2/" + s, TjDecompress, size, Format::Mjpeg, size);
    Register("TjDecompress2/Clean/" + s, TjDecompress, size, Format::MjpegClean, size);
    for (const Size area : AreasOf(size)) {
        const std::string at = s + "->" + bench::SizeName(area);
        Register("KeepAspectPaint/now/" + at, KeepAspect, size, area, Version::Now);
        for (const Format format :
             {Format::Yuy2, Format::Nv12, Format::Rgb32, Format::Mjpeg, Format::MjpegClean}) {
            Register("WholePath/" + std::string(NameOf(format)) + "/now/" + at, WholePath, size,
                     area, format, Version::Now);
        }
        for (const Format format : {Format::Yuy2, Format::Nv12, Format::Rgb32}) {
            const std::string f = NameOf(format);
            bench::AddRatio("WholePath/" + f + "/" + Shown(size, area) + " now / memcpy",
                            "WholePath/" + f + "/now/" + at, "Memcpy/" + f + "/" + s);
        }
    }
    RegisterMjpegReferences(size, reducedReferences, bench::kMinTime4k);
}

void RegisterAll()
{
    const Version versions[] = {Version::Before, Version::Previous, Version::Now};
    std::set<std::string> reducedReferences;  // registered once each
    for (const Size size : bench::kSizes) {
        const std::string s = bench::SizeName(size);
        const std::string to = bench::SizeName(Target(size));
        const std::vector<Size> areas = AreasOf(size);
        for (const Version version : {Version::Previous, Version::Now}) {
            const std::string when = NameOf(version);
            benchmark::RegisterBenchmark(("Bitmap/Yuy2/" + when + "/" + s).c_str(), ToBitmap, size,
                                         false, version);
            benchmark::RegisterBenchmark(("Bitmap/Mjpeg/" + when + "/" + s).c_str(), ToBitmap, size,
                                         true, version);
        }
        benchmark::RegisterBenchmark(("TjDecompress2/" + s).c_str(), TjDecompress, size,
                                     Format::Mjpeg, size);
        benchmark::RegisterBenchmark(("TjDecompress2/Clean/" + s).c_str(), TjDecompress, size,
                                     Format::MjpegClean, size);
        bench::AddRatio("Bitmap/Mjpeg/" + s + " now / tjDecompress2", "Bitmap/Mjpeg/now/" + s,
                        "TjDecompress2/" + s);
        bench::AddRatio("Bitmap/Yuy2/" + s + " now / previous", "Bitmap/Yuy2/now/" + s,
                        "Bitmap/Yuy2/previous/" + s);
        for (const Version version : versions) {
            const std::string when = NameOf(version);
            benchmark::RegisterBenchmark(("KeepAspectPaint/" + when + "/" + s + "->" + to).c_str(),
                                         KeepAspect, size, Target(size), version);
            for (const Format format : {Format::Yuy2, Format::Mjpeg, Format::MjpegClean}) {
                benchmark::RegisterBenchmark(
                    ("WholePath/" + std::string(NameOf(format)) + "/" + when + "/" + s + "->" + to)
                        .c_str(),
                    WholePath, size, Target(size), format, version);
            }
        }
        benchmark::RegisterBenchmark(("WholePath/Nv12/now/" + s + "->" + to).c_str(), WholePath,
                                     size, Target(size), Format::Nv12, Version::Now);
        benchmark::RegisterBenchmark(("Draw/" + s + "->" + to).c_str(), Draw, size, Target(size));
        // The other areas: the program's own version only.
        for (const Size area : areas) {
            if (IsTarget(size, area)) continue;
            const std::string at = s + "->" + bench::SizeName(area);
            benchmark::RegisterBenchmark(("KeepAspectPaint/now/" + at).c_str(), KeepAspect, size,
                                         area, Version::Now);
            benchmark::RegisterBenchmark(("Draw/" + at).c_str(), Draw, size, area);
            for (const Format format :
                 {Format::Yuy2, Format::Mjpeg, Format::MjpegClean, Format::Nv12}) {
                benchmark::RegisterBenchmark(
                    ("WholePath/" + std::string(NameOf(format)) + "/now/" + at).c_str(), WholePath,
                    size, area, format, Version::Now);
            }
        }
        for (const Format format : {Format::Yuy2, Format::Nv12}) {
            const std::string f = NameOf(format);
            for (const Size area : areas) {
                const std::string at = s + "->" + bench::SizeName(area);
                benchmark::RegisterBenchmark(("Swscale/" + f + "/" + at).c_str(), Swscale, size,
                                             area, format);
                bench::AddRatio("WholePath/" + f + "/" + Shown(size, area) + " now / libswscale",
                                "WholePath/" + f + "/now/" + at, "Swscale/" + f + "/" + at);
            }
        }
        RegisterMjpegReferences(size, reducedReferences);
        for (const std::string what :
             {"KeepAspectPaint/", "WholePath/Yuy2/", "WholePath/Mjpeg/", "WholePath/MjpegClean/"}) {
            for (const std::string ref : {"previous", "before"}) {
                bench::AddRatio(what + s + " now / " + ref, what + "now/" + s + "->" + to,
                                what + ref + "/" + s + "->" + to);
            }
        }
    }
    Register4k(reducedReferences);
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
