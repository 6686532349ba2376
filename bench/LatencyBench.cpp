// How long a frame takes from its capture to the end of the paint that shows
// it: the program runs in its window (under a display: xvfb-run) on a camera
// mode, and after a warm-up prints the median, 95th percentile and maximum of
// that latency over the frames painted, split into its parts: waiting for a
// tick to read the frame, the read (copy and conversion), waiting for the
// toolkit to paint, and the paint itself.
//
//   orvane-latency-bench [--seconds N] [CAMERA:WIDTHxHEIGHT@FPS ...]
//
// CAMERA is the listed camera's number (1: the first). Built twice: on the
// demo cameras (orvane-latency-bench, by default camera 1 at 1920x1080 30 fps
// and camera 2 at 1920x1080 5 fps) and on the platform's backend
// (orvane-latency-platform-bench, by default the first camera at 640x360, 30
// and 5 fps, as vivid offers them; bench/latency.sh runs it against vivid).
// The capture time is the camera's: the driver's time stamp on V4L2, the time
// the frame was due on a demo camera's clock.
#include "CameraCapture.h"
#include "FrameTiming.h"
#include "MainFrame.h"
#include "SubtypeFormat.h"

#ifdef ORVANE_LATENCY_PLATFORM
#include "capture/Capture.h"
#else
#include "capture/demo/DemoBackend.h"
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/timer.h>

namespace {

using Clock = FrameTiming::Clock;

struct Mode {
    int camera = 1;
    std::uint32_t width = 0, height = 0, fps = 0;
};

#ifdef ORVANE_LATENCY_PLATFORM
const char* const kDefaultModes[] = {"1:640x360@30", "1:640x360@5"};
#else
const char* const kDefaultModes[] = {"1:1920x1080@30", "2:1920x1080@5"};
#endif

// The first frames of a mode are not measured: the stream's start, and a
// demo camera's first pass of its loop (at most 16 pictures), which makes each
// picture at the read that first shows it, a cost no real camera puts there.
constexpr auto kWarmUp = std::chrono::seconds(4);

bool ParseMode(const char* text, Mode* mode)
{
    return std::sscanf(text, "%d:%ux%u@%u", &mode->camera, &mode->width, &mode->height,
                       &mode->fps) == 4;
}

const char* FormatName(const capture::Guid& subtype)
{
    switch (FormatOfSubtype(subtype)) {
    case pixelconvert::FrameFormat::Mjpeg: return "MJPEG";
    case pixelconvert::FrameFormat::Yuy2: return "YUY2";
    case pixelconvert::FrameFormat::Nv12: return "NV12";
    case pixelconvert::FrameFormat::Uyvy: return "UYVY";
    case pixelconvert::FrameFormat::Rgb24: return "RGB24";
    case pixelconvert::FrameFormat::Rgb32: return "RGB32";
    default: return "?";
    }
}

// Milliseconds from a capture time (100 ns units) or between two times.
double Ms(std::int64_t from, std::int64_t to)
{
    return static_cast<double>(to - from) / 1e4;
}

// One part of the latency over the frames measured.
struct Part {
    const char* name;
    std::vector<double> ms;
};

void PrintPart(const Part& part)
{
    const auto at = [&](double share) { return Percentile(part.ms, share).value_or(0); };
    std::printf("  %-22s %8.2f %8.2f %8.2f\n", part.name, at(0.5), at(0.95), at(1));
}

class LatencyApp : public wxApp {
public:
    explicit LatencyApp(std::vector<Mode> modes, int seconds)
        : modes_(std::move(modes)), seconds_(seconds)
    {
    }

    bool OnInit() override
    {
#ifdef ORVANE_LATENCY_PLATFORM
        frame_ = new MainFrame(capture::PlatformBackend());
#else
        frame_ = new MainFrame(backend_);
#endif
        frame_->onNewPicturePainted = [this](const FrameTiming& timing) {
            if (measuring_) timings_.push_back(timing);
        };
        frame_->Show();
        Bind(wxEVT_TIMER, &LatencyApp::OnCheck, this);
        check_.SetOwner(this);
        if (!StartMode()) return false;
        check_.Start(100);
        return true;
    }

    int OnExit() override
    {
        return failed_ ? 1 : 0;
    }

private:
    bool StartMode()
    {
        const Mode& mode = modes_[current_];
        const std::vector<CameraDevice> devices = frame_->camera->EnumerateDevices();
        if (mode.camera < 1 || static_cast<std::size_t>(mode.camera) > devices.size()) {
            std::fprintf(stderr, "no camera %d (%zu listed)\n", mode.camera, devices.size());
            failed_ = true;
            return false;
        }
        const std::u16string link = devices[mode.camera - 1].symbolicLink;
        if (!frame_->camera->Open(link, mode.width, mode.height, mode.fps) ||
            frame_->camera->width != mode.width || frame_->camera->height != mode.height ||
            frame_->camera->fps != static_cast<std::int32_t>(mode.fps)) {
            std::fprintf(stderr, "camera %d does not open in %ux%u at %u fps\n", mode.camera,
                         mode.width, mode.height, mode.fps);
            failed_ = true;
            return false;
        }
        measuring_ = false;
        timings_.clear();
        opened_ = Clock::now();
        return true;
    }

    void OnCheck(wxTimerEvent&)
    {
        const auto now = Clock::now();
        if (!measuring_) {
            if (now - opened_ < kWarmUp) return;
            measuring_ = true;
            start_ = now;
            return;
        }
        if (now - start_ < std::chrono::seconds(seconds_)) return;
        measuring_ = false;
        Report(now - start_);
        if (++current_ < modes_.size() && StartMode()) return;
        check_.Stop();
        frame_->Close(true);
    }

    void Report(Clock::duration measured)
    {
        const Mode& mode = modes_[current_];
        Part total{"capture to painted", {}}, tick{"waiting for the tick", {}},
            read{"read and convert", {}}, toPaint{"waiting for the paint", {}}, paint{"paint", {}};
        int unstamped = 0;
        for (const FrameTiming& t : timings_) {
            if (t.captureTime == 0) {
                ++unstamped;
                continue;
            }
            const std::int64_t readStart = capture::CaptureClockTime(t.readStart);
            const std::int64_t readEnd = capture::CaptureClockTime(t.readEnd);
            const std::int64_t paintStart = capture::CaptureClockTime(t.paintStart);
            const std::int64_t paintEnd = capture::CaptureClockTime(t.paintEnd);
            total.ms.push_back(Ms(t.captureTime, paintEnd));
            tick.ms.push_back(Ms(t.captureTime, readStart));
            read.ms.push_back(Ms(readStart, readEnd));
            toPaint.ms.push_back(Ms(readEnd, paintStart));
            paint.ms.push_back(Ms(paintStart, paintEnd));
        }
        const double seconds = std::chrono::duration<double>(measured).count();
        std::printf("camera %d %ux%u %s at %u fps, window %dx%d: %zu frames painted in %.1f s "
                    "(%.1f a second)%s\n",
                    mode.camera, mode.width, mode.height, FormatName(frame_->camera->subtype),
                    mode.fps, frame_->videoPanel->GetSize().x, frame_->videoPanel->GetSize().y,
                    total.ms.size(), seconds, static_cast<double>(total.ms.size()) / seconds,
                    unstamped > 0 ? " (some frames had no capture time)" : "");
        std::printf("  %-22s %8s %8s %8s   (ms)\n", "", "median", "p95", "max");
        for (const Part* part : {&total, &tick, &read, &toPaint, &paint}) PrintPart(*part);
        std::fflush(stdout);
        if (total.ms.empty()) failed_ = true;
    }

#ifndef ORVANE_LATENCY_PLATFORM
    capture::demo::DemoBackend backend_;
#endif
    std::vector<Mode> modes_;
    int seconds_;
    std::size_t current_ = 0;
    MainFrame* frame_ = nullptr;
    wxTimer check_;
    bool measuring_ = false;
    bool failed_ = false;
    Clock::time_point opened_, start_;
    std::vector<FrameTiming> timings_;
};

}  // namespace

int main(int argc, char** argv)
{
    int seconds = 20;
    std::vector<Mode> modes;
    for (int i = 1; i < argc; ++i) {
        Mode mode;
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::atoi(argv[++i]);
        } else if (ParseMode(argv[i], &mode)) {
            modes.push_back(mode);
        } else {
            std::fprintf(stderr, "usage: %s [--seconds N] [CAMERA:WIDTHxHEIGHT@FPS ...]\n",
                         argv[0]);
            return 2;
        }
    }
    if (modes.empty()) {
        for (const char* text : kDefaultModes) ParseMode(text, &modes.emplace_back());
    }
    wxSetAssertHandler(nullptr);
    // wxWidgets sees only the program's name: the modes are not its options.
    int wxArgc = 1;
    wxApp::SetInstance(new LatencyApp(std::move(modes), seconds));
    return wxEntry(wxArgc, argv);
}
