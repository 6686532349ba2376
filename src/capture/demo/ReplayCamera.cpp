#include "ReplayCamera.h"

#include "RecordingFile.h"
#include "Recording.h"
#include "StreamClock.h"
#include "capture/TextConvert.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include <turbojpeg.h>

namespace capture::demo {

namespace {

// A motion-JPEG recording's first frame decodes, at the size its name gives
// (or a player would show nothing for good).
bool JpegDecodes(const std::uint8_t* jpeg, std::size_t size, const RecordingName& name,
                 std::string* reason)
{
    const std::unique_ptr<void, int (*)(tjhandle)> decoder(tjInitDecompress(), tjDestroy);
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    const auto fail = [&](const char* what) {
        if (reason != nullptr)
            *reason = std::string("its first frame ") + what + ": " + tjGetErrorStr2(decoder.get());
        return false;
    };
    if (!decoder) return fail("cannot be decoded");
    if (tjDecompressHeader3(decoder.get(), jpeg, static_cast<unsigned long>(size), &width, &height,
                            &subsampling, &colourspace) != 0)
        return fail("is not a JPEG image");
    if (static_cast<std::uint32_t>(width) != name.width ||
        static_cast<std::uint32_t>(height) != name.height) {
        if (reason != nullptr)
            *reason = "its frames are " + std::to_string(width) + "x" + std::to_string(height) +
                      ", not the " + std::to_string(name.width) + "x" +
                      std::to_string(name.height) + " of its name";
        return false;
    }
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    // A warning (stray bytes, a missing EOI) still gives a picture, as it
    // would from a camera.
    if (tjDecompress2(decoder.get(), jpeg, static_cast<unsigned long>(size), rgb.data(), width, 0,
                      height, TJPF_RGB, 0) != 0 &&
        tjGetErrorCode(decoder.get()) != TJERR_WARNING)
        return fail("cannot be decoded");
    return true;
}

struct Listing {
    std::vector<FrameSpan> frames;
    std::uint64_t fileSize = 0;  // the length they were listed at
};

// A recording's frames as its file holds them now; none, with the reason,
// when it has none or, for motion JPEG, when the first cannot be decoded.
std::optional<Listing> ListRecording(const RecordingFile& file, const RecordingName& name,
                                     std::string* reason)
{
    Listing listing;
    const std::optional<std::uint64_t> size = file.Size();
    if (!size) {
        if (reason != nullptr) *reason = "cannot be read";
        return std::nullopt;
    }
    listing.fileSize = *size;
    if (name.format == RecordingFormat::Mjpeg) {
        std::vector<std::uint8_t> bytes;
        if (!file.ReadAll(&bytes, reason)) return std::nullopt;
        listing.fileSize = bytes.size();
        listing.frames = ListFrames(name, bytes.data(), bytes.size(), reason);
        if (!listing.frames.empty() && !JpegDecodes(bytes.data() + listing.frames[0].offset,
                                                    listing.frames[0].size, name, reason))
            return std::nullopt;
    } else if (*size > SIZE_MAX) {
        if (reason != nullptr) *reason = "too large";
        return std::nullopt;
    } else {
        listing.frames = ListFrames(name, nullptr, static_cast<std::size_t>(*size), reason);
    }
    if (listing.frames.empty()) return std::nullopt;
    return listing;
}

// The frame due at each read, read from the file into a buffer of a small
// pool: a buffer is used again once no sample holds it, so that nothing is
// allocated per frame. While a file that changed cannot be played, each read
// fails with kRecordingChanged.
class ReplayFrames {
public:
    ReplayFrames(std::shared_ptr<const RecordingFile> file, RecordingName name, Listing listing)
        : file_(std::move(file)), name_(name), listing_(std::move(listing)),
          interval_(FrameInterval(name.fps, 1))
    {
    }

    fake::Frame operator()(const fake::TypeSpec& /*current: the one mode*/)
    {
        fake::Frame frame;
        const auto now = StreamClock::Clock::now();
        const auto due = clock_.Next(interval_, now);
        frame.nextDue = clock_.NextDue();
        if (!due) {
            frame.flags = kStreamFlagStreamTick;
            frame.hasSample = false;
            return frame;
        }
        if (!Current(now)) {
            fake::Frame changed = Changed();
            changed.nextDue = frame.nextDue;
            return changed;
        }
        // The frame the recording shows at that time, round and round.
        const FrameSpan& span =
            listing_.frames[static_cast<std::size_t>(due->index) % listing_.frames.size()];
        std::shared_ptr<std::vector<std::uint8_t>> buffer = FreeBuffer();
        buffer->resize(span.size);
        if (!file_->ReadAt(span.offset, span.size, buffer->data())) {
            // Changed between the look at its length and the read.
            changed_ = true;
            nextListing_ = now + kListingPause;
            return Changed();
        }
        frame.lent.data = std::shared_ptr<const std::uint8_t>(buffer, buffer->data());
        frame.lent.size = span.size;
        frame.captureTime = CaptureClockTime(due->time);
        return frame;
    }

private:
    static constexpr std::size_t kPooled = 4;
    static constexpr std::chrono::seconds kListingPause{1};

    static fake::Frame Changed()
    {
        fake::Frame frame;
        frame.result = kRecordingChanged;
        frame.hasSample = false;
        return frame;
    }

    // True when the listing fits the file as it is now. A change fails the
    // reads for a second at least, so that it is told, and the file is then
    // listed again each second until it can be played.
    bool Current(StreamClock::Clock::time_point now)
    {
        const std::optional<std::uint64_t> size = file_->Size();
        if (!changed_ && size && *size == listing_.fileSize) return true;
        if (!changed_) {
            changed_ = true;
            nextListing_ = now + kListingPause;
        }
        if (now < nextListing_) return false;
        nextListing_ = now + kListingPause;
        std::optional<Listing> listing = ListRecording(*file_, name_, nullptr);
        if (!listing) return false;
        listing_ = std::move(*listing);
        changed_ = false;
        return true;
    }

    std::shared_ptr<std::vector<std::uint8_t>> FreeBuffer()
    {
        for (const auto& buffer : pool_)
            if (buffer.use_count() == 1) return buffer;
        auto buffer = std::make_shared<std::vector<std::uint8_t>>();
        // A reader that holds more samples than the pool gets buffers of its own.
        if (pool_.size() < kPooled) pool_.push_back(buffer);
        return buffer;
    }

    std::shared_ptr<const RecordingFile> file_;
    RecordingName name_;
    Listing listing_;
    StreamClock::Clock::duration interval_;
    StreamClock clock_;
    bool changed_ = false;
    StreamClock::Clock::time_point nextListing_{};
    std::vector<std::shared_ptr<std::vector<std::uint8_t>>> pool_;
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

// A path's text for the program: the system's own on Windows; on Linux, where
// names are bytes, UTF-8 with what is not UTF-8 shown as U+FFFD.
std::u16string PathText(const std::filesystem::path& path)
{
#ifdef _WIN32
    return path.generic_u16string();
#else
    return Utf8ToUtf16(path.generic_string());
#endif
}

}  // namespace

std::optional<fake::Device> ReplayCamera(const std::string& path, std::string* reason)
{
    const std::filesystem::path file(path);
    const auto name = ParseRecordingName(file.filename().string(), reason);
    if (!name) return std::nullopt;
    std::shared_ptr<const RecordingFile> opened = RecordingFile::Open(path, reason);
    if (!opened) return std::nullopt;
    std::optional<Listing> listing = ListRecording(*opened, *name, reason);
    if (!listing) return std::nullopt;

    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(file, error);
    if (error) absolute = file;
    fake::Device device;
    device.name = u"Replay: " + PathText(file.filename());
    device.link = u"replay://" + PathText(absolute.lexically_normal());
    device.nativeTypes.push_back(TypeOf(*name));
    // The recording's own layout, as a camera without a converter gives it.
    device.acceptsRgb32Output = false;
    device.generate = ReplayFrames(std::move(opened), *name, std::move(*listing));
    return device;
}

}  // namespace capture::demo
