#include "DemoBackend.h"

#include "FrameLoop.h"
#include "ReplayCamera.h"
#include "StreamClock.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>

namespace capture::demo {

namespace {

using Clock = std::chrono::steady_clock;

fake::TypeSpec Mode(const Guid& subtype, std::uint32_t width, std::uint32_t height,
                    std::uint32_t fps, bool bottomUp)
{
    fake::TypeSpec typeSpec = fake::VideoType(subtype, width, height, fps, 1);
    std::int32_t stride = 0;
    if (subtype == kSubtypeRgb32) stride = 4 * static_cast<std::int32_t>(width);
    if (subtype == kSubtypeRgb24) stride = 3 * static_cast<std::int32_t>(width);
    if (subtype == kSubtypeYuy2 || subtype == kSubtypeUyvy)
        stride = 2 * static_cast<std::int32_t>(width);
    if (subtype == kSubtypeNv12) stride = static_cast<std::int32_t>(width);
    if (bottomUp && (subtype == kSubtypeRgb32 || subtype == kSubtypeRgb24)) stride = -stride;
    if (stride != 0) typeSpec.defaultStride = static_cast<std::uint32_t>(stride);
    return typeSpec;
}

enum LookControl : std::uint32_t { kBrightness = 1, kContrast, kAutoExposure, kExposure };

// Brightness and contrast, and an exposure greyed while it is automatic.
void AddLookControls(fake::Device& device, const std::shared_ptr<Look>& look)
{
    device.controls = std::vector<ControlInfo>{
        fake::MakeControl(kBrightness, u"Brightness", ControlKind::Integer, ControlGroup::Picture,
                          -128, 128, 0),
        fake::MakeControl(kContrast, u"Contrast", ControlKind::Integer, ControlGroup::Picture, 0,
                          200, 100),
        fake::MakeControl(kAutoExposure, u"Exposure, Auto", ControlKind::Boolean,
                          ControlGroup::Camera, 0, 1, 1),
        fake::MakeControl(kExposure, u"Exposure", ControlKind::Integer, ControlGroup::Camera, 10,
                          200, 100),
    };
    (*device.controls)[kExposure - 1].inactive = true;
    device.onSetControl = [look](std::vector<ControlInfo>& controls, std::uint32_t id,
                                 std::int64_t value) {
        const int v = static_cast<int>(value);
        switch (id) {
        case kBrightness: look->brightness = v; break;
        case kContrast: look->contrast = v; break;
        case kAutoExposure:
            look->autoExposure = v != 0;
            controls[kExposure - 1].inactive = v != 0;
            break;
        case kExposure: look->exposure = v; break;
        default: break;
        }
        return kOk;
    };
}

// Frames of the reader's current type at its frame rate, as a camera delivers
// them: a read between two frames gets a stream tick instead of waiting, and
// a reader that fell behind gets the newest frame (the missed ones are gone).
// The frames come from a loop made for the mode and look of the first frame
// due, and made again when either changes; the samples share its pictures.
class Generator {
public:
    Generator(int camera, std::shared_ptr<const Look> look)
        : camera_(camera), look_(std::move(look))
    {
    }

    fake::Frame operator()(const fake::TypeSpec& current)
    {
        fake::Frame frame;
        const std::optional<StreamClock::Due> due =
            current.subtype && current.frameSize ? FrameDue(current) : std::nullopt;
        frame.nextDue = clock_.NextDue();
        if (!due) {
            frame.flags = kStreamFlagStreamTick;
            frame.hasSample = false;
            return frame;
        }
        LoopMode mode;
        mode.subtype = *current.subtype;
        mode.width = static_cast<int>(*current.frameSize >> 32);
        mode.height = static_cast<int>(*current.frameSize & 0xFFFFFFFF);
        mode.stride = current.defaultStride ? static_cast<std::int32_t>(*current.defaultStride) : 0;
        if (look_) mode.look = *look_;
        if (!loop_ || loop_->mode() != mode) loop_ = std::make_shared<FrameLoop>(mode, camera_);
        frame.lent = loop_->Next();
        // Captured when it was due on the camera's clock.
        frame.captureTime = CaptureClockTime(due->time);
        return frame;
    }

private:
    std::optional<StreamClock::Due> FrameDue(const fake::TypeSpec& current)
    {
        std::uint32_t num = 30, den = 1;
        if (current.frameRate) {
            num = static_cast<std::uint32_t>(*current.frameRate >> 32);
            den = static_cast<std::uint32_t>(*current.frameRate & 0xFFFFFFFF);
        }
        return clock_.Next(FrameInterval(num, den), Clock::now());
    }

    int camera_;
    std::shared_ptr<const Look> look_;  // none: the picture as drawn
    // Shared by the copies of the generator a device's frame source is made of.
    std::shared_ptr<FrameLoop> loop_;
    StreamClock clock_;
};

fake::Device DemoCamera(int number)
{
    fake::Device device;
    device.name = number == 1 ? u"Demo Camera 1" : u"Demo Camera 2";
    device.link = number == 1 ? u"demo://camera-1" : u"demo://camera-2";
    // Like a camera without a converter: the program sees the native layouts.
    device.acceptsRgb32Output = false;
    const bool bottomUp = number == 2;
    const std::uint32_t sizes[][2] = {{640, 480}, {1280, 720}};
    for (const Guid& subtype :
         {kSubtypeYuy2, kSubtypeNv12, kSubtypeUyvy, kSubtypeRgb32, kSubtypeRgb24, kSubtypeMjpg}) {
        for (const auto& size : sizes) {
            device.nativeTypes.push_back(Mode(subtype, size[0], size[1], 30, bottomUp));
            device.nativeTypes.push_back(Mode(subtype, size[0], size[1], 15, bottomUp));
        }
    }
    device.nativeTypes.push_back(Mode(kSubtypeMjpg, 1920, 1080, 30, false));
    // A size of its own for each format, so that choosing the size in the
    // settings shows that format: at the shared sizes the RGB32 output the
    // program asks for is there natively and always wins.
    device.nativeTypes.push_back(Mode(kSubtypeYuy2, 720, 480, 30, bottomUp));
    device.nativeTypes.push_back(Mode(kSubtypeNv12, 800, 600, 30, bottomUp));
    device.nativeTypes.push_back(Mode(kSubtypeUyvy, 1024, 576, 30, bottomUp));
    device.nativeTypes.push_back(Mode(kSubtypeRgb32, 960, 540, 30, bottomUp));
    device.nativeTypes.push_back(Mode(kSubtypeRgb24, 352, 288, 30, bottomUp));
    device.nativeTypes.push_back(Mode(kSubtypeMjpg, 320, 240, 30, bottomUp));
    if (number == 2) {
        // Large modes at the slow rates many webcams have: the picture comes
        // far less often than the window's timer ticks.
        device.nativeTypes.push_back(Mode(kSubtypeYuy2, 1920, 1080, 5, bottomUp));
        device.nativeTypes.push_back(Mode(kSubtypeRgb32, 3840, 2160, 2, bottomUp));
    }
    std::shared_ptr<Look> look;
    if (number == 1) {
        look = std::make_shared<Look>();
        AddLookControls(device, look);
    }
    device.generate = Generator(number, look);
    return device;
}

}  // namespace

DemoBackend::DemoBackend(const std::vector<std::string>& recordings)
{
    SetCallLogging(false);
    SetDescription(kRecordingChanged, u"The recording changed while it played.");
    // Listed first, so that a program with no camera chosen opens a replay.
    for (const std::string& path : recordings) {
        std::string reason;
        if (auto device = ReplayCamera(path, &reason)) {
            AddDevice(std::move(*device));
        } else {
            std::fprintf(stderr, "Cannot replay %s: %s\n", path.c_str(), reason.c_str());
        }
    }
    AddDevice(DemoCamera(1));
    AddDevice(DemoCamera(2));
}

void DemoBackend::Sleep(std::uint32_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

namespace {

std::vector<std::string>& StartRecordings()
{
    static std::vector<std::string> recordings;
    return recordings;
}

}  // namespace

void ReplayAtStart(std::vector<std::string> recordings)
{
    StartRecordings() = std::move(recordings);
}

}  // namespace capture::demo

namespace capture {

Backend& PlatformBackend()
{
    static demo::DemoBackend backend(demo::StartRecordings());
    return backend;
}

}  // namespace capture
