// What the demo program costs in one mode of a demo camera: the program runs
// in its window (under a display: xvfb-run) with the camera opened in the
// mode given, and after a warm-up prints the whole process's CPU, the part
// of it the demo camera spent making frames (its generator, on the GUI
// thread: that thread's CPU time, not the wall clock's, which counts the
// time the thread waits for a core), the page faults and how long the first
// picture took.
//
//   orvane-demo-cost-bench CAMERA WIDTH HEIGHT FPS [SECONDS]
//
// e.g. `GDK_SCALE=1 xvfb-run -a orvane-demo-cost-bench 2 3840 2160 2 20`.
#include "CameraCapture.h"
#include "MainFrame.h"
#include "capture/demo/DemoBackend.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include <sys/resource.h>
#include <time.h>
#include <wx/app.h>
#include <wx/timer.h>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double ThreadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

struct Usage {
    double cpuMs;
    long minorFaults;
};

Usage ProcessUsage()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return {ms(usage.ru_utime) + ms(usage.ru_stime), usage.ru_minflt};
}

struct Options {
    int camera = 1;
    std::uint32_t width = 1920, height = 1080, fps = 30;
    int seconds = 20;
};

// The warm-up lets the camera's first frames of the mode go by.
constexpr auto kWarmUp = std::chrono::seconds(3);

class DemoCostApp : public wxApp {
public:
    explicit DemoCostApp(Options options) : options_(options) {}

    bool OnInit() override
    {
        frame_ = new MainFrame(backend_);
        capture::fake::Device& device = backend_.device(options_.camera == 1 ? 0 : 1);
        device.generate = [this, inner = device.generate](const capture::fake::TypeSpec& type) {
            const double start = ThreadCpuMs();
            capture::fake::Frame made = inner(type);
            const double took = ThreadCpuMs() - start;
            generatorMs_ += took;
            if (made.hasSample) {
                if (frames_++ == 0) firstFrameMakingMs_ = took;
            }
            return made;
        };
        const std::u16string link = options_.camera == 1 ? u"demo://camera-1" : u"demo://camera-2";
        opened_ = Clock::now();
        if (!frame_->camera->Open(link, options_.width, options_.height, options_.fps)) {
            std::fprintf(stderr, "the mode does not open\n");
            return false;
        }
        frame_->frameBitmap = wxBitmap();
        frame_->camera->lastFrame = wxBitmap();
        frame_->Show();
        Bind(wxEVT_TIMER, &DemoCostApp::OnCheck, this);
        check_.SetOwner(this);
        check_.Start(1);
        return true;
    }

private:
    void OnCheck(wxTimerEvent&)
    {
        const auto now = Clock::now();
        if (!firstPicture_) {
            if (!frame_->frameBitmap.IsOk()) return;
            firstPicture_ = now - opened_;
            check_.Start(100);
            return;
        }
        if (!measuring_ && now - opened_ >= kWarmUp) {
            measuring_ = true;
            start_ = now;
            startUsage_ = ProcessUsage();
            startGeneratorMs_ = generatorMs_;
            startFrames_ = frames_;
            return;
        }
        if (measuring_ && now - start_ >= std::chrono::seconds(options_.seconds)) {
            Report(now);
            check_.Stop();
            frame_->Close(true);
        }
    }

    void Report(Clock::time_point now)
    {
        const Usage usage = ProcessUsage();
        const double wall = Ms(now - start_);
        const double cpu = usage.cpuMs - startUsage_.cpuMs;
        const double camera = generatorMs_ - startGeneratorMs_;
        const int frames = frames_ - startFrames_;
        std::printf("camera %d %ux%u at %u fps: %d frames in %.1f s\n", options_.camera,
                    options_.width, options_.height, options_.fps, frames, wall / 1000);
        std::printf("  process CPU      %6.1f %% (%.2f ms a frame)\n", 100 * cpu / wall,
                    frames ? cpu / frames : 0.0);
        std::printf("  making frames    %6.1f %% (%.3f ms a frame)\n", 100 * camera / wall,
                    frames ? camera / frames : 0.0);
        std::printf("  minor faults     %6.0f a second\n",
                    (usage.minorFaults - startUsage_.minorFaults) * 1000.0 / wall);
        std::printf("  first picture    %6.1f ms after opening (its frame made in %.1f ms)\n",
                    Ms(*firstPicture_), firstFrameMakingMs_);
    }

    Options options_;
    capture::demo::DemoBackend backend_;
    MainFrame* frame_ = nullptr;
    wxTimer check_;
    Clock::time_point opened_, start_;
    std::optional<Clock::duration> firstPicture_;
    bool measuring_ = false;
    Usage startUsage_{};
    double generatorMs_ = 0, startGeneratorMs_ = 0, firstFrameMakingMs_ = 0;
    int frames_ = 0, startFrames_ = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s CAMERA WIDTH HEIGHT FPS [SECONDS]\n", argv[0]);
        return 2;
    }
    Options options;
    options.camera = std::atoi(argv[1]);
    options.width = static_cast<std::uint32_t>(std::atoi(argv[2]));
    options.height = static_cast<std::uint32_t>(std::atoi(argv[3]));
    options.fps = static_cast<std::uint32_t>(std::atoi(argv[4]));
    if (argc > 5) options.seconds = std::atoi(argv[5]);
    wxSetAssertHandler(nullptr);
    wxApp::SetInstance(new DemoCostApp(options));
    return wxEntry(argc, argv);
}
