#include "ReplayCamera.h"

#include "MappedFile.h"
#include "Recording.h"
#include "StreamClock.h"

#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

namespace capture::demo {

namespace {

// The frame due at each read, lent from the file: the samples share the
// file's bytes, so nothing is allocated or copied per frame.
class ReplayFrames {
public:
    ReplayFrames(std::shared_ptr<const MappedFile> file, std::vector<FrameSpan> frames,
                 StreamClock::Clock::duration interval)
        : file_(std::move(file)), frames_(std::move(frames)), interval_(interval)
    {
    }

    fake::Frame operator()(const fake::TypeSpec& /*current: the one mode*/)
    {
        fake::Frame frame;
        const auto due = clock_.Next(interval_, StreamClock::Clock::now());
        if (!due) {
            frame.flags = kStreamFlagStreamTick;
            frame.hasSample = false;
            return frame;
        }
        // The frame the recording shows at that time, round and round.
        const FrameSpan& span = frames_[static_cast<std::size_t>(due->index) % frames_.size()];
        frame.lent.data = std::shared_ptr<const std::uint8_t>(file_, file_->data() + span.offset);
        frame.lent.size = span.size;
        frame.captureTime = CaptureClockTime(due->time);
        return frame;
    }

private:
    std::shared_ptr<const MappedFile> file_;
    std::vector<FrameSpan> frames_;
    StreamClock::Clock::duration interval_;
    StreamClock clock_;
};

fake::TypeSpec TypeOf(const RecordingName& name)
{
    const Guid subtypes[] = {kSubtypeMjpg, kSubtypeYuy2, kSubtypeNv12};
    fake::TypeSpec typeSpec =
        fake::VideoType(subtypes[static_cast<int>(name.format)], name.width, name.height, name.fps);
    if (name.format == RecordingFormat::Yuyv) typeSpec.defaultStride = 2 * name.width;
    if (name.format == RecordingFormat::Nv12) typeSpec.defaultStride = name.width;
    return typeSpec;
}

}  // namespace

std::optional<fake::Device> ReplayCamera(const std::string& path, std::string* reason)
{
    const std::filesystem::path file(path);
    const auto name = ParseRecordingName(file.filename().string(), reason);
    if (!name) return std::nullopt;
    std::shared_ptr<const MappedFile> bytes = MappedFile::Open(path, reason);
    if (!bytes) return std::nullopt;
    std::vector<FrameSpan> frames = ListFrames(*name, bytes->data(), bytes->size(), reason);
    if (frames.empty()) return std::nullopt;

    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(file, error);
    if (error) absolute = file;
    fake::Device device;
    device.name = u"Replay: " + file.filename().u16string();
    device.link = u"replay://" + absolute.lexically_normal().generic_u16string();
    device.nativeTypes.push_back(TypeOf(*name));
    // The recording's own layout, as a camera without a converter gives it.
    device.acceptsRgb32Output = false;
    device.generate =
        ReplayFrames(std::move(bytes), std::move(frames), FrameInterval(name->fps, 1));
    return device;
}

}  // namespace capture::demo
