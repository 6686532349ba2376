// The bitmap side of the picture path, under a display (xvfb-run): frames to
// bitmaps, and the keep-aspect paint of a frame into its letterboxed
// composite, before (ConvertToImage, wxImage::Scale HIGH, a second bitmap)
// and now (ScaleBitmap straight from the frame's bitmap).
#include "BenchFrames.h"
#include "BenchSummary.h"

#include "PixelConvert/FrameBitmap.h"

#include <benchmark/benchmark.h>

#include <cstdio>

#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/init.h>

namespace {

using bench::Bytes;
using bench::Size;

Size Target(Size size)
{
    return size.width * 3 == size.height * 4 ? Size{800, 600} : Size{800, 450};
}

wxBitmap BeforeScaled(const wxBitmap& picture, wxSize size)
{
    const wxImage image = picture.ConvertToImage();
    return wxBitmap(image.Scale(size.x, size.y, wxIMAGE_QUALITY_HIGH), -1);
}

// The paint handler's composite: black area, picture scaled into the middle.
wxBitmap Composite(const wxBitmap& frame, wxSize area, bool before)
{
    const wxSize from = frame.GetSize();
    const double scale = std::min(double(area.x) / from.x, double(area.y) / from.y);
    const wxSize fit(int(from.x * scale + 0.5), int(from.y * scale + 0.5));
    wxBitmap composite(area.x, area.y);
    {
        wxMemoryDC memory(composite);
        memory.SetBrush(*wxBLACK_BRUSH);
        memory.SetPen(*wxTRANSPARENT_PEN);
        memory.DrawRectangle(0, 0, area.x, area.y);
        const wxBitmap scaled = before ? BeforeScaled(frame, fit) : ScaleBitmap(frame, fit);
        memory.DrawBitmap(scaled, (area.x - fit.x) / 2, (area.y - fit.y) / 2, false);
    }
    return composite;
}

void ToBitmap(benchmark::State& state, Size size, bool mjpeg)
{
    const Bytes photo = bench::PhotoRgb(size.width, size.height);
    const Bytes frame = mjpeg ? bench::ToJpeg422(photo, size.width, size.height)
                              : bench::ToYuy2(photo, size.width, size.height);
    for (auto _ : state) {
        const wxBitmap bitmap = mjpeg ? DecodeMjpeg(frame.data(), frame.size())
                                      : ConvertYuy2(frame.data(), frame.size(), size.width,
                                                    size.height, 2 * size.width);
        if (!bitmap.IsOk()) state.SkipWithError("no bitmap");
    }
}

// The whole path of one tick and one paint: frame to bitmap, then the
// keep-aspect composite.
void WholePath(benchmark::State& state, Size size, bool mjpeg, bool before)
{
    const Bytes photo = bench::PhotoRgb(size.width, size.height);
    const Bytes frame = mjpeg ? bench::ToJpeg422(photo, size.width, size.height)
                              : bench::ToYuy2(photo, size.width, size.height);
    const Size to = Target(size);
    for (auto _ : state) {
        const wxBitmap bitmap = mjpeg ? DecodeMjpeg(frame.data(), frame.size())
                                      : ConvertYuy2(frame.data(), frame.size(), size.width,
                                                    size.height, 2 * size.width);
        const wxBitmap composite = Composite(bitmap, wxSize(to.width, to.height), before);
        if (!composite.IsOk()) state.SkipWithError("no composite");
    }
}

void KeepAspect(benchmark::State& state, Size size, bool before)
{
    const Bytes photo = bench::PhotoRgb(size.width, size.height);
    wxImage image(size.width, size.height, false);
    std::copy(photo.begin(), photo.end(), image.GetData());
    const wxBitmap frame(image, -1);
    const Size to = Target(size);
    for (auto _ : state) {
        const wxBitmap composite = Composite(frame, wxSize(to.width, to.height), before);
        if (!composite.IsOk()) state.SkipWithError("no composite");
    }
}

class BenchApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

void RegisterAll()
{
    for (const Size size : bench::kSizes) {
        const std::string s = bench::SizeName(size);
        const std::string to = bench::SizeName(Target(size));
        benchmark::RegisterBenchmark(("Bitmap/ConvertYuy2/" + s).c_str(), ToBitmap, size, false);
        benchmark::RegisterBenchmark(("Bitmap/DecodeMjpeg/" + s).c_str(), ToBitmap, size, true);
        for (const bool before : {true, false}) {
            const std::string when = before ? "before" : "now";
            benchmark::RegisterBenchmark(("KeepAspectPaint/" + when + "/" + s + "->" + to).c_str(),
                                         KeepAspect, size, before);
            benchmark::RegisterBenchmark(("WholePath/Yuy2/" + when + "/" + s + "->" + to).c_str(),
                                         WholePath, size, false, before);
            benchmark::RegisterBenchmark(("WholePath/Mjpeg/" + when + "/" + s + "->" + to).c_str(),
                                         WholePath, size, true, before);
        }
        for (const std::string what : {"KeepAspectPaint/", "WholePath/Yuy2/", "WholePath/Mjpeg/"}) {
            bench::AddRatio(what + s + " now / before", what + "now/" + s + "->" + to,
                            what + "before/" + s + "->" + to);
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
