// What showing a live camera costs per frame, the way the program reaches it:
// through the PipeWire daemon or straight from the V4L2 device, whichever
// ORVANE_CAMERA_BACKEND chooses (one binary, run once each way; see
// bench/capture-ways.sh, which runs it against vivid).
//
// Each iteration is one tick's work on one new frame, as the frame timer
// does it (FrameAcquisition.cpp): poll the reader every millisecond (or
// every 33 ms, the program's own tick) until a new frame comes, copy its
// buffer while it is locked, convert the copy to RGB and scale it into the
// letterbox of an 800x450 window. No window: the plain-buffer converters
// and scaler stand in for the bitmap functions.
//
// CPU time is the whole process's (PipeWire's loop thread included).
// Counters: daemonMs, the PipeWire daemon's own CPU per frame (utime + stime,
// 0 when none answers), and daemonRunMs the same from the scheduler's
// nanosecond count (the cross-check of a figure sampled per clock tick);
// managerMs, WirePlumber's CPU per frame (it should have nothing to do while
// a stream runs); fps, the frames received per second of wall time; modeFps,
// the rate the camera was set to; reads, the reader's reads per frame (all
// but one found no new frame); tickMs, the CPU of the thread that reads,
// copies and converts (the rest of the process's is PipeWire's loop
// thread), and of it readMs, copyMs, convertMs and releaseMs: the reads,
// the copy of the camera's buffer, converting and scaling, giving the buffer
// back.
#include "CameraCapture.h"
#include "PaintGeometry.h"
#include "PixelConvert/PictureScale.h"
#include "PixelConvert/PixelConvert.h"
#include "SubtypeFormat.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using namespace capture;
using Clock = std::chrono::steady_clock;

struct Size {
    int width;
    int height;
};

constexpr Size kModes[] = {{640, 480}, {1280, 720}};
constexpr int kWantedFps = 30;
constexpr Size kWindow{800, 450};
// Frames measured per row: a few seconds of the camera's rate.
constexpr int kFramesPerRow = 100;
// How often the reader is asked: every millisecond (a frame is taken as
// soon as it is there), or at the program's own tick (MainFrame's 33 ms
// timer), where asking costs little beside the frame.
constexpr int kPollIntervalsMs[] = {1, 33};
// Frames let through before measuring: the stream's start and negotiation.
constexpr int kWarmUpFrames = 5;
constexpr auto kFrameTimeout = std::chrono::seconds(5);

std::string Narrow(const std::u16string& text)
{
    std::string narrow;
    for (const char16_t c : text) narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return narrow;
}

const char* WayName()
{
    const char* way = std::getenv("ORVANE_CAMERA_BACKEND");
    return way != nullptr && *way != '\0' ? way : "auto";
}

// The pid of the PipeWire daemon this process's clients reach, if one
// answers: the peer of a connection to its socket (other daemons may run on
// the machine).
std::optional<pid_t> DaemonPid()
{
    const char* dir = std::getenv("PIPEWIRE_RUNTIME_DIR");
    if (dir == nullptr) dir = std::getenv("XDG_RUNTIME_DIR");
    if (dir == nullptr) return std::nullopt;
    const char* remote = std::getenv("PIPEWIRE_REMOTE");
    const std::string path =
        std::string(dir) + "/" + (remote != nullptr && *remote != '\0' ? remote : "pipewire-0");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) return std::nullopt;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) return std::nullopt;
    std::optional<pid_t> pid;
    ucred peer{};
    socklen_t length = sizeof(peer);
    if (connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.pid > 0) {
        pid = peer.pid;
    }
    close(socket);
    return pid;
}

// The pid of the session manager (the process named wireplumber) run for
// the same daemon: its environment names the same runtime directory.
std::optional<pid_t> SessionManagerPid()
{
    const char* dir = std::getenv("PIPEWIRE_RUNTIME_DIR");
    if (dir == nullptr) dir = std::getenv("XDG_RUNTIME_DIR");
    if (dir == nullptr) return std::nullopt;
    const std::string wanted[] = {std::string("PIPEWIRE_RUNTIME_DIR=") + dir,
                                  std::string("XDG_RUNTIME_DIR=") + dir};
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return std::nullopt;
    std::optional<pid_t> found;
    while (const dirent* entry = readdir(proc)) {
        const std::string pid = entry->d_name;
        if (pid.empty() || pid[0] < '0' || pid[0] > '9') continue;
        std::ifstream comm("/proc/" + pid + "/comm");
        std::string command;
        if (!std::getline(comm, command) || command != "wireplumber") continue;
        std::ifstream environ("/proc/" + pid + "/environ");
        std::string variable;
        while (!found && std::getline(environ, variable, '\0')) {
            if (variable == wanted[0] || variable == wanted[1]) found = std::stoi(pid);
        }
        if (found) break;
    }
    closedir(proc);
    return found;
}

// utime + stime of every thread of the process, in seconds; 0 when unknown.
double ProcessCpuSeconds(std::optional<pid_t> pid)
{
    if (!pid) return 0;
    std::ifstream stat("/proc/" + std::to_string(*pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return 0;
    // The command may hold spaces and parentheses: fields count from the last ')'.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    unsigned long long utime = 0;
    unsigned long long stime = 0;
    // Fields 3 to 13 come before utime (14) and stime (15).
    for (int i = 3; i <= 13; ++i) fields >> field;
    if (!(fields >> utime >> stime)) return 0;
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The time every thread of the process has run, in seconds, as the
// scheduler counts it (nanoseconds, where utime and stime are sampled at
// each clock tick); 0 when unknown.
double ProcessRunSeconds(std::optional<pid_t> pid)
{
    if (!pid) return 0;
    const std::string tasks = "/proc/" + std::to_string(*pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr) return 0;
    unsigned long long nanoseconds = 0;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        std::ifstream schedstat(tasks + "/" + entry->d_name + "/schedstat");
        unsigned long long ran = 0;
        if (schedstat >> ran) nanoseconds += ran;
    }
    closedir(dir);
    return static_cast<double>(nanoseconds) * 1e-9;
}

double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The camera open in one mode, and what one tick keeps from frame to frame.
class Viewer {
public:
    // Opens the first listed camera in its YUY2 mode of that size with the
    // highest rate up to kWantedFps; false, with why in error, otherwise.
    bool Open(Size size, std::string* error)
    {
        const std::vector<CameraDevice> devices = camera.EnumerateDevices();
        if (devices.empty()) return Fail(error, "no camera listed");
        link = Narrow(devices.front().symbolicLink);
        SourceHandle source;
        std::unique_ptr<SourceReader> reader =
            camera.OpenDevice(devices.front().symbolicLink, &source);
        if (!reader) return Fail(error, "cannot open " + link);
        std::optional<NativeMode> chosen;
        for (const NativeMode& mode : camera.ListNativeModes(reader.get())) {
            const std::int32_t rate = RoundedFrameRate(mode.fpsNumerator, mode.fpsDenominator);
            if (mode.subtype != kSubtypeYuy2 || mode.width != size.width ||
                mode.height != size.height || rate > kWantedFps) {
                continue;
            }
            if (!chosen || mode.fpsNumerator * std::int64_t{chosen->fpsDenominator} >
                               chosen->fpsNumerator * std::int64_t{mode.fpsDenominator}) {
                chosen = mode;
            }
        }
        if (!chosen) return Fail(error, link + " offers no YUY2 mode of that size");
        std::unique_ptr<MediaType> type;
        if (Failed(reader->GetNativeMediaType(kFirstVideoStream, chosen->typeIndex, &type)) ||
            !type || Failed(reader->SetCurrentMediaType(kFirstVideoStream, type.get()))) {
            return Fail(error, "cannot set the mode");
        }
        modeFps = static_cast<double>(chosen->fpsNumerator) / chosen->fpsDenominator;
        camera.reader = std::move(reader);
        camera.source = std::move(source);
        camera.RefreshCurrentFormat();
        if (camera.subtype != kSubtypeYuy2 ||
            camera.width != static_cast<std::uint32_t>(size.width) ||
            camera.height != static_cast<std::uint32_t>(size.height)) {
            return Fail(error, "the camera runs in another format");
        }
        return true;
    }

    // Polls every pollMs until a new frame comes and turns it into the
    // window's picture; false when none came in time or handling it failed.
    bool ShowNextFrame(int pollMs)
    {
        const Clock::time_point deadline = Clock::now() + kFrameTimeout;
        while (Clock::now() < deadline) {
            std::uint32_t actualStream = 0;
            std::uint32_t flags = 0;
            std::int64_t timestamp = 0;
            std::unique_ptr<Sample> sample;
            ++reads;
            const double before = ThreadCpuSeconds();
            const HResult read = camera.reader->ReadSample(kFirstVideoStream, 0, &actualStream,
                                                           &flags, &timestamp, &sample);
            spent.read += ThreadCpuSeconds() - before;
            if (Failed(read)) return false;
            if (flags & kStreamFlagCurrentMediaTypeChanged) camera.RefreshCurrentFormat();
            if (sample && !(flags & (kStreamFlagEndOfStream | kStreamFlagStreamTick))) {
                const bool shown = Show(*sample);
                // The buffer goes back to the camera.
                const double shownAt = ThreadCpuSeconds();
                sample.reset();
                spent.release += ThreadCpuSeconds() - shownAt;
                return shown;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
        }
        return false;
    }

    std::string link;
    double modeFps = 0;
    std::uint64_t reads = 0;
    // The reading thread's CPU seconds in each step: the reads, the copy of
    // the camera's buffer, the conversion and letterbox, giving the buffer back.
    struct Spent {
        double read = 0;
        double copy = 0;
        double convert = 0;
        double release = 0;
    } spent;

private:
    static bool Fail(std::string* error, std::string why)
    {
        *error = std::move(why);
        return false;
    }

    bool Show(Sample& sample)
    {
        std::unique_ptr<MediaBuffer> buffer;
        if (Failed(sample.GetBufferByIndex(0, &buffer)) || !buffer) return false;
        {
            const BufferLock lock(*buffer);
            if (!lock.locked() || lock.data() == nullptr || lock.length() == 0) return false;
            const double before = ThreadCpuSeconds();
            frame.assign(lock.data(), lock.data() + lock.length());
            spent.copy += ThreadCpuSeconds() - before;
        }
        const double copied = ThreadCpuSeconds();
        const bool shown = Convert();
        spent.convert += ThreadCpuSeconds() - copied;
        return shown;
    }

    // The copy to the window's picture: RGB, scaled into the letterbox.
    bool Convert()
    {
        const auto width = static_cast<std::int32_t>(camera.width);
        const auto height = static_cast<std::int32_t>(camera.height);
        const bool converted = pixelconvert::ConvertFrameWith(
            FormatOfSubtype(camera.subtype), frame.data(), frame.size(), width, height,
            camera.stride,
            [this](std::int32_t w, std::int32_t h, const std::function<bool(std::uint8_t*)>& fill) {
                rgb.resize(static_cast<std::size_t>(w) * h * 3);
                pictureSize = {w, h};
                return fill(rgb.data());
            });
        if (!converted) return false;
        // The letterbox as LetterboxBitmap makes it: the picture scaled into
        // its place, black around it.
        const wxRect fit = LetterboxRect(wxSize(pictureSize.width, pictureSize.height),
                                         wxSize(kWindow.width, kWindow.height));
        const std::size_t row = 3 * static_cast<std::size_t>(kWindow.width);
        letterbox.resize(row * kWindow.height);
        std::uint8_t* first = letterbox.data();
        if (!scaler.Scale(rgb.data(), pictureSize.width, pictureSize.height, 3 * pictureSize.width,
                          first + fit.y * row + 3 * fit.x, fit.width, fit.height,
                          static_cast<std::ptrdiff_t>(row))) {
            return false;
        }
        const std::size_t left = 3 * static_cast<std::size_t>(fit.x);
        const std::size_t right = 3 * static_cast<std::size_t>(kWindow.width - fit.GetRight() - 1);
        for (int y = 0; y < kWindow.height; ++y) {
            std::uint8_t* line = first + y * row;
            if (y < fit.y || y > fit.GetBottom()) {
                std::memset(line, 0, row);
                continue;
            }
            std::memset(line, 0, left);
            std::memset(line + row - right, 0, right);
        }
        benchmark::DoNotOptimize(letterbox.data());
        return true;
    }

    CameraCapture camera;
    std::vector<std::uint8_t> frame;  // the copy of the camera's buffer
    std::vector<std::uint8_t> rgb;
    Size pictureSize{0, 0};
    pixelconvert::PictureScaler scaler;
    std::vector<std::uint8_t> letterbox;
};

void ShowCamera(benchmark::State& state, Size size, int pollMs)
{
    Viewer viewer;
    std::string error;
    if (!viewer.Open(size, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (int i = 0; i < kWarmUpFrames; ++i) {
        if (!viewer.ShowNextFrame(pollMs)) {
            state.SkipWithError("no frame before measuring");
            return;
        }
    }
    const std::optional<pid_t> daemon = DaemonPid();
    const double daemonBefore = ProcessCpuSeconds(daemon);
    const double daemonRunBefore = ProcessRunSeconds(daemon);
    const std::optional<pid_t> manager = SessionManagerPid();
    const double managerBefore = ProcessCpuSeconds(manager);
    const std::uint64_t readsBefore = viewer.reads;
    const Viewer::Spent spentBefore = viewer.spent;
    const double threadBefore = ThreadCpuSeconds();
    const Clock::time_point start = Clock::now();
    for (auto _ : state) {
        if (!viewer.ShowNextFrame(pollMs)) {
            state.SkipWithError("no frame");
            break;
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double threadSeconds = ThreadCpuSeconds() - threadBefore;
    const double daemonSeconds = ProcessCpuSeconds(daemon) - daemonBefore;
    const double daemonRunSeconds = ProcessRunSeconds(daemon) - daemonRunBefore;
    const double managerSeconds = ProcessCpuSeconds(manager) - managerBefore;
    const auto frames = static_cast<double>(state.iterations());
    if (frames == 0) return;
    state.counters["daemonMs"] = daemonSeconds * 1e3 / frames;
    state.counters["daemonRunMs"] = daemonRunSeconds * 1e3 / frames;
    state.counters["managerMs"] = managerSeconds * 1e3 / frames;
    state.counters["fps"] = frames / seconds;
    state.counters["modeFps"] = viewer.modeFps;
    state.counters["tickMs"] = threadSeconds * 1e3 / frames;
    const auto perFrame = [frames](double after, double before) {
        return (after - before) * 1e3 / frames;
    };
    state.counters["readMs"] = perFrame(viewer.spent.read, spentBefore.read);
    state.counters["copyMs"] = perFrame(viewer.spent.copy, spentBefore.copy);
    state.counters["convertMs"] = perFrame(viewer.spent.convert, spentBefore.convert);
    state.counters["releaseMs"] = perFrame(viewer.spent.release, spentBefore.release);
    state.counters["reads"] = static_cast<double>(viewer.reads - readsBefore) / frames;
    std::string label = std::string(WayName()) + " " + viewer.link;
    if (daemon) label += ", pipewire " + std::to_string(*daemon);
    if (manager) label += ", wireplumber " + std::to_string(*manager);
    state.SetLabel(label);
}

// For scale: copying one frame of that size on the same machine.
void Memcpy(benchmark::State& state, Size size)
{
    const std::size_t bytes = 2 * static_cast<std::size_t>(size.width) * size.height;
    std::vector<std::uint8_t> from(bytes);
    for (std::size_t i = 0; i < bytes; ++i) from[i] = static_cast<std::uint8_t>(i * 7);
    std::vector<std::uint8_t> to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}

std::string SizeName(Size size)
{
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

}  // namespace

int main(int argc, char** argv)
{
    for (const Size size : kModes) {
        for (const int pollMs : kPollIntervalsMs) {
            // A fixed number of frames, so that a row lasts a few seconds
            // whatever the CPU time per frame (which sets the count otherwise).
            benchmark::RegisterBenchmark(("ShowCamera/" + std::string(WayName()) + "/Yuy2/" +
                                          SizeName(size) + "/poll" + std::to_string(pollMs) + "ms")
                                             .c_str(),
                                         ShowCamera, size, pollMs)
                ->MeasureProcessCPUTime()
                ->UseRealTime()
                ->Iterations(kFramesPerRow)
                ->Unit(benchmark::kMillisecond);
        }
        benchmark::RegisterBenchmark(("Memcpy/Yuy2/" + SizeName(size)).c_str(), Memcpy, size)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
