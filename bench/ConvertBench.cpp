// The converters, motion-JPEG decoding and the picture scaler on plain
// buffers, per frame, against references measured in the same run: memcpy
// of the frame, libyuv's converters, tjDecompress2 and wxImage::Scale.
#include "BenchFrames.h"
#include "BenchSummary.h"
#include "TjReference.h"

#include "PixelConvert/PictureScale.h"
#include "PixelConvert/PixelConvert.h"

#include <benchmark/benchmark.h>
#include <libyuv.h>
#include <turbojpeg.h>

#include <cstring>
#include <map>
#include <memory>

#include <wx/image.h>
#include <wx/init.h>

namespace {

using bench::Bytes;
using bench::Size;
using pixelconvert::FrameFormat;
using pixelconvert::KernelSet;

// One camera format: its enum, the name used in benchmark names, the bytes per pixel of a row of
// its first plane (the stride's factor, so 1 for NV12's Y plane) and its BenchFrames maker.
struct FormatInfo {
    FrameFormat format;
    const char* name;
    int bytesPerPixel;  // of a row
    Bytes (*make)(const Bytes&, int, int);
};

// The order matters: PathBefore and PathNow take kFormats[3] as the YUY2 entry.
const FormatInfo kFormats[] = {
    {FrameFormat::Rgb32, "Rgb32", 4, bench::ToRgb32},
    {FrameFormat::Rgb24, "Rgb24", 3, bench::ToRgb24},
    {FrameFormat::Nv12, "Nv12", 1, bench::ToNv12},
    {FrameFormat::Yuy2, "Yuy2", 2, bench::ToYuy2},
    {FrameFormat::Uyvy, "Uyvy", 2, bench::ToUyvy},
};

// Names for the benchmark names; a set the CPU lacks is skipped at registration.
const std::pair<KernelSet, const char*> kSets[] = {
    {KernelSet::Plain, "plain"}, {KernelSet::Sse2, "sse2"}, {KernelSet::Avx2, "avx2"}};

// The name of the set the library uses at run time, so the "now" ratios compare the converter the
// program actually runs; "plain" when none matches.
const char* ActiveName()
{
    for (const auto& [set, name] : kSets) {
        if (set == pixelconvert::ActiveKernelSet()) return name;
    }
    return "plain";
}

// Frames are made once per size and format.
const Bytes& Photo(Size size)
{
    // operator[] inserts an empty buffer on first use, which marks "not made yet"; std::map nodes
    // never move, so the returned reference stays valid as other sizes are added.
    static std::map<std::pair<int, int>, Bytes> cache;
    auto& photo = cache[{size.width, size.height}];
    if (photo.empty()) photo = bench::PhotoRgb(size.width, size.height);
    return photo;
}

const Bytes& Frame(const FormatInfo& format, Size size)
{
    // Keyed by the format's enum value and the size; made from the cached photo of that size.
    static std::map<std::tuple<int, int, int>, Bytes> cache;
    auto& frame = cache[{static_cast<int>(format.format), size.width, size.height}];
    if (frame.empty()) frame = format.make(Photo(size), size.width, size.height);
    return frame;
}

const Bytes& Jpeg(Size size)
{
    static std::map<std::pair<int, int>, Bytes> cache;
    auto& jpeg = cache[{size.width, size.height}];
    // Encoded from the grainy picture, the larger JPEG.
    if (jpeg.empty()) jpeg = bench::ToJpeg422(Photo(size), size.width, size.height);
    return jpeg;
}

std::size_t RgbBytes(Size size)
{
    return 3 * static_cast<std::size_t>(size.width) * size.height;
}

// The floor for a converter: touching the frame's bytes once.
void Memcpy(benchmark::State& state, const FormatInfo& format, Size size)
{
    const Bytes& frame = Frame(format, size);
    Bytes copy(frame.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), frame.data(), frame.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
}

void Convert(benchmark::State& state, const FormatInfo& format, KernelSet set, Size size)
{
    const Bytes& frame = Frame(format, size);
    Bytes rgb(RgbBytes(size));
    // YUY2 at 640 wide gives 1280 bytes a row; NV12 gives 640, the Y plane's stride.
    const int stride = format.bytesPerPixel * size.width;
    for (auto _ : state) {
        if (!pixelconvert::ConvertToRgbWith(set, format.format, frame.data(), frame.size(),
                                            size.width, size.height, stride, rgb.data())) {
            // Stopped with an error, so no time is recorded and the ratios that name it print
            // nothing.
            state.SkipWithError("conversion failed");
            break;
        }
        // DoNotOptimize and ClobberMemory keep the output writes from being dropped as unused.
        benchmark::DoNotOptimize(rgb.data());
        benchmark::ClobberMemory();
    }
}

// libyuv's nearest equivalent of each converter (its coefficients differ).
void Libyuv(benchmark::State& state, const FormatInfo& format, Size size)
{
    const Bytes& frame = Frame(format, size);
    Bytes rgb(RgbBytes(size));
    Bytes argb(4 * static_cast<std::size_t>(size.width) * size.height);
    const int w = size.width;
    const int h = size.height;
    for (auto _ : state) {
        switch (format.format) {
        case FrameFormat::Rgb32:
            // libyuv's RAW is R, G, B in memory, the converters' output order; its ARGB is B, G,
            // R, A in memory, like the Rgb32 frames.
            libyuv::ARGBToRAW(frame.data(), 4 * w, rgb.data(), 3 * w, w, h);
            break;
        case FrameFormat::Rgb24:
            libyuv::RGB24ToRAW(frame.data(), 3 * w, rgb.data(), 3 * w, w, h);
            break;
        case FrameFormat::Nv12:
            // The UV plane starts after w * h bytes of Y, with the same stride w.
            libyuv::NV12ToRAW(frame.data(), w, frame.data() + static_cast<std::size_t>(w) * h, w,
                              rgb.data(), 3 * w, w, h);
            break;
        case FrameFormat::Yuy2:
            // Two steps through the ARGB buffer, both inside the timed loop.
            libyuv::YUY2ToARGB(frame.data(), 2 * w, argb.data(), 4 * w, w, h);
            libyuv::ARGBToRAW(argb.data(), 4 * w, rgb.data(), 3 * w, w, h);
            break;
        case FrameFormat::Uyvy:
            libyuv::UYVYToARGB(frame.data(), 2 * w, argb.data(), 4 * w, w, h);
            libyuv::ARGBToRAW(argb.data(), 4 * w, rgb.data(), 3 * w, w, h);
            break;
        // No work: such a format would time an empty loop.
        default: break;
        }
        benchmark::DoNotOptimize(rgb.data());
        benchmark::ClobberMemory();
    }
}

// The plain-buffer decoder into a new buffer per frame (as the tests use it);
// the program's DecodeMjpeg, into recycled bitmaps, is in the paint set.
void DecodeMjpegToRgb(benchmark::State& state, Size size)
{
    const Bytes& jpeg = Jpeg(size);
    for (auto _ : state) {
        // A new RgbImage each iteration, its allocation inside the time.
        const pixelconvert::RgbImage image =
            pixelconvert::DecodeMjpegToRgb(jpeg.data(), jpeg.size());
        if (image.IsEmpty()) {
            state.SkipWithError("decoding failed");
            break;
        }
        benchmark::DoNotOptimize(image.pixels.data());
    }
}

void TjDecompress(benchmark::State& state, Size size)
{
    TjDecompressLoop(state, Jpeg(size), size.width, size.height);
}

// Where each frame size goes in the paint path: keep-aspect in 800 x 450 for
// 16:9 frames, 800 x 600 for 4:3 ones.
Size Target(Size size)
{
    // 4:3 test: 640 * 3 == 480 * 4 (1920), so 640x480 goes to 800x600; 1280 * 3 = 3840 is not 720
    // * 4 = 2880, so 1280x720 goes to 800x450.
    return size.width * 3 == size.height * 4 ? Size{800, 600} : Size{800, 450};
}

void WxScale(benchmark::State& state, Size size)
{
    const Size to = Target(size);
    // false: the image is not cleared, since the photo's packed RGB bytes overwrite all of it.
    wxImage image(size.width, size.height, false);
    std::memcpy(image.GetData(), Photo(size).data(), RgbBytes(size));
    for (auto _ : state) {
        // Scale returns a new image each iteration, so its allocation is timed too.
        const wxImage scaled = image.Scale(to.width, to.height, wxIMAGE_QUALITY_HIGH);
        benchmark::DoNotOptimize(scaled.GetData());
    }
}

void OwnScale(benchmark::State& state, Size size, pixelconvert::ScaleKernels kernels)
{
    const Size to = Target(size);
    const Bytes& photo = Photo(size);
    Bytes out(RgbBytes(to));
    // One scaler for all iterations, as the viewer keeps one.
    pixelconvert::PictureScaler scaler;
    for (auto _ : state) {
        scaler.Scale(photo.data(), size.width, size.height, 3 * size.width, out.data(), to.width,
                     to.height, 3 * to.width, kernels);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

// The image part of the keep-aspect paint of a YUY2 frame, in two versions:
// "before" converts into a new wxImage and scales it by wxImage::Scale HIGH,
// "now" converts into a reused buffer and scales it by PictureScaler.
void PathBefore(benchmark::State& state, Size size)
{
    const Bytes& frame = Frame(kFormats[3], size);
    const Size to = Target(size);
    for (auto _ : state) {
        // A new image each frame and the plain kernels, as the earlier paint path did.
        wxImage image(size.width, size.height, false);
        pixelconvert::ConvertToRgbWith(KernelSet::Plain, FrameFormat::Yuy2, frame.data(),
                                       frame.size(), size.width, size.height, 2 * size.width,
                                       image.GetData());
        const wxImage scaled = image.Scale(to.width, to.height, wxIMAGE_QUALITY_HIGH);
        benchmark::DoNotOptimize(scaled.GetData());
    }
}

void PathNow(benchmark::State& state, Size size)
{
    const Bytes& frame = Frame(kFormats[3], size);
    const Size to = Target(size);
    Bytes rgb(RgbBytes(size));
    Bytes out(RgbBytes(to));
    pixelconvert::PictureScaler scaler;
    for (auto _ : state) {
        // The converter with the kernel set the library chose, into a buffer reused every frame.
        pixelconvert::Yuy2ToRgb(frame.data(), frame.size(), size.width, size.height, 2 * size.width,
                                rgb.data());
        scaler.Scale(rgb.data(), size.width, size.height, 3 * size.width, out.data(), to.width,
                     to.height, 3 * to.width);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

// The converters, their references and the motion-JPEG decoder at one size;
// at 3840x2160 with fewer iterations.
void RegisterConverters(Size size)
{
    const std::string s = bench::SizeName(size);
    // Only the 3840x2160 size counts as large; Register forwards its arguments to
    // RegisterBenchmark and then gives large rows kMinTime4k.
    const bool large = size.width == bench::kSize4k.width && size.height == bench::kSize4k.height;
    const auto Register = [large](const std::string& name, auto&&... arguments) {
        benchmark::internal::Benchmark* registered =
            benchmark::RegisterBenchmark(name.c_str(), arguments...);
        if (large) registered->MinTime(bench::kMinTime4k);
    };
    for (const FormatInfo& format : kFormats) {
        const std::string f = format.name;
        Register("Memcpy/" + f + "/" + s, Memcpy, format, size);
        for (const auto& [set, setName] : kSets) {
            if (!pixelconvert::KernelSetAvailable(set)) continue;
            Register("Convert/" + f + "/" + setName + "/" + s, Convert, format, set, size);
        }
        Register("Libyuv/" + f + "/" + s, Libyuv, format, size);
        // "now" names the active set's row; "plain / libyuv" shows what the vector kernels gain.
        const std::string now = "Convert/" + f + "/" + ActiveName() + "/" + s;
        bench::AddRatio(f + " " + s + " now / libyuv", now, "Libyuv/" + f + "/" + s);
        bench::AddRatio(f + " " + s + " plain / libyuv", "Convert/" + f + "/plain/" + s,
                        "Libyuv/" + f + "/" + s);
        bench::AddRatio(f + " " + s + " now / memcpy", now, "Memcpy/" + f + "/" + s);
    }
    Register("DecodeMjpegToRgb/" + s, DecodeMjpegToRgb, size);
    Register("TjDecompress2/" + s, TjDecompress, size);
    bench::AddRatio("DecodeMjpegToRgb " + s + " / tjDecompress2", "DecodeMjpegToRgb/" + s,
                    "TjDecompress2/" + s);
}

void RegisterAll()
{
    // Every size in kSizes gets converters, scaling and both paint paths; 3840x2160 gets only the
    // converters and decoders, registered last.
    for (const Size size : bench::kSizes) {
        const std::string s = bench::SizeName(size);
        RegisterConverters(size);

        const std::string to = bench::SizeName(Target(size));
        const std::string scale = s + "->" + to;
        benchmark::RegisterBenchmark(("Scale/wxHigh/" + scale).c_str(), WxScale, size);
        using pixelconvert::ScaleKernels;
        const std::pair<ScaleKernels, const char*> scaleSets[] = {
            {ScaleKernels::Fast, "own"},
            {ScaleKernels::Plain, "own-plain"},
            {ScaleKernels::Vectorised, "own-vectorised"},
            {ScaleKernels::Sse2, "own-sse2"},
            {ScaleKernels::Avx2, "own-avx2"}};
        for (const auto& [kernels, name] : scaleSets) {
            // Kernel choices the CPU cannot run are not registered.
            if (!pixelconvert::ScaleKernelsAvailable(kernels)) continue;
            benchmark::RegisterBenchmark(("Scale/" + std::string(name) + "/" + scale).c_str(),
                                         OwnScale, size, kernels);
        }
        // Compares the default choice, Fast, with wxImage's high-quality scale.
        bench::AddRatio("Scale " + scale + " own / wx HIGH", "Scale/own/" + scale,
                        "Scale/wxHigh/" + scale);
        benchmark::RegisterBenchmark(("KeepAspectImage/before/Yuy2/" + scale).c_str(), PathBefore,
                                     size);
        benchmark::RegisterBenchmark(("KeepAspectImage/now/Yuy2/" + scale).c_str(), PathNow, size);
        bench::AddRatio("KeepAspectImage Yuy2 " + scale + " now / before",
                        "KeepAspectImage/now/Yuy2/" + scale,
                        "KeepAspectImage/before/Yuy2/" + scale);
    }
    RegisterConverters(bench::kSize4k);
}

}  // namespace

int main(int argc, char** argv)
{
    // Keeps wxWidgets initialised for the whole run, which wxImage needs.
    wxInitializer toolkit;  // wxImage only: no display needed
    RegisterAll();
    return bench::RunWithSummary(argc, argv);
}
