// The backend against the kernel's vivid driver, loaded with
//
//   n_devs=4 node_types=0x1,0x1,0x1,0x1 multiplanar=1,1,2,1
//   num_inputs=1,1,1,1 input_types=0,0,0,0
//
// by scripts/run-vivid-tests.sh build/tests/v4l2/orvane-vivid-tests
// (on this machine or in a virtual machine).
//
// Instances 0 and 1 are single-planar webcams with the same card name,
// instance 2 is multiplanar only and must not be listed, instance 3 is the one
// the disconnect test unplugs. Failures are injected through vivid's own
// controls on a second descriptor of the same node.
//
// The tests pass in any order (--gtest_shuffle) and again (--gtest_repeat):
// each leaves vivid as it found it. The tests on instance 0 close their
// descriptors and give the driver back the mode it had before them; the
// disconnect test closes the unplugged device and waits until vivid has
// registered instance 3 again. The control tests give every control they set
// its value back, through a descriptor of their own.
#include "PixelConvert/PixelConvert.h"
#include "SubtypeFormat.h"
#include "capture/Capture.h"

#include <gtest/gtest.h>

#include <linux/videodev2.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace capture;

namespace {

// vivid's error-injection buttons.
constexpr std::uint32_t kDisconnect = 0x00f0f041;
constexpr std::uint32_t kInjectBufferError = 0x00f0f042;
constexpr std::uint32_t kInjectStreamOnError = 0x00f0f045;
constexpr std::uint32_t kInjectFatalError = 0x00f0f046;

constexpr int kTimerMs = 33;

// How long to keep trying for what the driver brings about (a frame, a node
// back, a control's effect): under emulation on a busy machine it may come
// seconds late. Costs nothing when it comes on time.
class Patience {
public:
    Patience(int tries, std::chrono::steady_clock::duration time)
        : tries_(tries), end_(std::chrono::steady_clock::now() + time)
    {
    }
    // True while another try is due: it gives up only once it has tried
    // this often and this long, so neither a slow nor a fast machine cuts it short.
    bool More() { return made_++ < tries_ || std::chrono::steady_clock::now() < end_; }

private:
    int tries_;
    std::chrono::steady_clock::time_point end_;
    int made_ = 0;
};

constexpr int kReadAttempts = 30;
constexpr auto kReadPatience = std::chrono::seconds(20);

std::string ToUtf8(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}
std::u16string ToUtf16(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

// The node of vivid instance n, found by its bus name.
std::string NodeOfInstance(int instance)
{
    const std::string bus = "platform:vivid-00" + std::to_string(instance);
    for (int number = 0; number < 64; ++number) {
        const std::string path = "/dev/video" + std::to_string(number);
        const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
        if (fd < 0) continue;
        v4l2_capability capability{};
        const bool found = ::ioctl(fd, VIDIOC_QUERYCAP, &capability) == 0 &&
                           bus == reinterpret_cast<const char*>(capability.bus_info);
        ::close(fd);
        if (found) return path;
    }
    return {};
}

// Presses one of vivid's buttons through a descriptor of its own.
void Press(const std::string& node, std::uint32_t control)
{
    const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(fd, 0) << node << ": " << std::strerror(errno);
    v4l2_control value{control, 1};
    EXPECT_EQ(::ioctl(fd, VIDIOC_S_CTRL, &value), 0)
        << "control 0x" << std::hex << control << ": " << std::strerror(errno);
    ::close(fd);
}

std::uint32_t High(std::uint64_t pair)
{
    return static_cast<std::uint32_t>(pair >> 32);
}
std::uint32_t Low(std::uint64_t pair)
{
    return static_cast<std::uint32_t>(pair);
}

struct Frame {
    HResult result = kOk;
    std::uint32_t flags = 0;
    std::int64_t timestamp = 0;
    std::vector<std::uint8_t> bytes;
    bool hasSample = false;
};

struct Format {
    Guid subtype;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t rate = 0;
    std::optional<std::uint32_t> stride;
};

struct Rgb {
    int r, g, b;
};

// vivid's 75% colour bars, left to right.
constexpr Rgb kBars[] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                         {191, 0, 191},   {191, 0, 0},   {0, 0, 191},   {0, 0, 0}};
constexpr int kColourTolerance = 8;

class Camera {
public:
    explicit Camera(const std::string& node) : backend_(PlatformBackend())
    {
        std::unique_ptr<Attributes> config;
        backend_.CreateAttributes(2, &config);
        config->SetGUID(Key::SourceType, kSourceTypeVideoCapture);
        config->SetString(Key::SymbolicLink, ToUtf16(node));
        openResult_ = backend_.CreateDeviceSource(config.get(), &source_);
        if (Succeeded(openResult_))
            openResult_ = backend_.CreateSourceReader(source_.get(), nullptr, &reader_);
    }
    ~Camera()
    {
        reader_.reset();
        if (source_) source_->Shutdown();
    }

    HResult openResult() const { return openResult_; }
    SourceReader& reader() { return *reader_; }
    MediaSource& source() { return *source_; }

    std::vector<Format> NativeTypes()
    {
        std::vector<Format> types;
        for (std::uint32_t index = 0;; ++index) {
            std::unique_ptr<MediaType> type;
            const HResult hr = reader_->GetNativeMediaType(kFirstVideoStream, index, &type);
            if (hr == kNoMoreTypes) break;
            EXPECT_EQ(hr, kOk);
            if (Failed(hr)) break;
            types.push_back(Describe(*type));
        }
        return types;
    }

    // Selects the native type with this subtype, size and rate.
    HResult Select(const Guid& subtype, std::uint32_t width, std::uint32_t height,
                   std::uint32_t fps)
    {
        for (std::uint32_t index = 0;; ++index) {
            std::unique_ptr<MediaType> type;
            const HResult hr = reader_->GetNativeMediaType(kFirstVideoStream, index, &type);
            if (Failed(hr)) return hr;
            const Format f = Describe(*type);
            if (f.subtype == subtype && f.width == width && f.height == height &&
                f.rate == PackPair(fps, 1)) {
                return reader_->SetCurrentMediaType(kFirstVideoStream, type.get());
            }
        }
    }

    // The camera code's RGB32 output request: subtype and size, no rate.
    HResult RequestRgb32(std::uint32_t width, std::uint32_t height)
    {
        std::unique_ptr<MediaType> output;
        backend_.CreateMediaType(&output);
        output->SetGUID(Key::MajorType, kMediaTypeVideo);
        output->SetGUID(Key::Subtype, kSubtypeRgb32);
        output->SetUINT64(Key::FrameSize, PackPair(width, height));
        return reader_->SetCurrentMediaType(kFirstVideoStream, output.get());
    }

    Format Current()
    {
        std::unique_ptr<MediaType> type;
        EXPECT_EQ(reader_->GetCurrentMediaType(kFirstVideoStream, &type), kOk);
        return type ? Describe(*type) : Format{};
    }

    // One read; the sample's bytes are copied out when there is one.
    Frame ReadOnce(std::unique_ptr<Sample>* keep = nullptr)
    {
        Frame frame;
        std::unique_ptr<Sample> sample;
        std::uint32_t stream = 99;
        frame.result = reader_->ReadSample(kFirstVideoStream, 0, &stream, &frame.flags,
                                           &frame.timestamp, &sample);
        if (!sample) return frame;
        EXPECT_EQ(stream, 0u);
        frame.hasSample = true;
        std::unique_ptr<MediaBuffer> buffer;
        EXPECT_EQ(sample->GetBufferByIndex(0, &buffer), kOk);
        std::uint8_t* data = nullptr;
        std::uint32_t capacity = 0, length = 0;
        EXPECT_EQ(buffer->Lock(&data, &capacity, &length), kOk);
        EXPECT_LE(length, capacity);
        if (data != nullptr) frame.bytes.assign(data, data + length);
        EXPECT_EQ(buffer->Unlock(), kOk);
        if (keep != nullptr) *keep = std::move(sample);
        return frame;
    }

    // Reads until a sample comes or a read fails, paced like the program's
    // frame timer (a read never waits for a frame) unless told otherwise.
    Frame Read(std::unique_ptr<Sample>* keep = nullptr,
               std::chrono::milliseconds pace = std::chrono::milliseconds(kTimerMs))
    {
        Frame frame;
        for (Patience patience(kReadAttempts, kReadPatience); patience.More();) {
            frame = ReadOnce(keep);
            if (frame.hasSample || Failed(frame.result)) break;
            std::this_thread::sleep_for(pace);
        }
        return frame;
    }

private:
    static Format Describe(MediaType& type)
    {
        Format f;
        std::uint64_t pair = 0;
        type.GetGUID(Key::Subtype, &f.subtype);
        if (Succeeded(type.GetUINT64(Key::FrameSize, &pair)))
            f.width = High(pair), f.height = Low(pair);
        if (Succeeded(type.GetUINT64(Key::FrameRate, &pair))) f.rate = pair;
        std::uint32_t stride = 0;
        if (Succeeded(type.GetUINT32(Key::DefaultStride, &stride))) f.stride = stride;
        return f;
    }

    Backend& backend_;
    HResult openResult_ = kFail;
    std::unique_ptr<MediaSource> source_;
    std::unique_ptr<SourceReader> reader_;
};

// What the driver itself is set to, read through a descriptor of its own.
struct DriverMode {
    std::uint32_t width = 0, height = 0, pixelFormat = 0;
    v4l2_fract interval{};
};

DriverMode ReadDriverMode(const std::string& node)
{
    DriverMode mode;
    const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0) return mode;
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (::ioctl(fd, VIDIOC_G_FMT, &format) == 0) {
        mode.width = format.fmt.pix.width;
        mode.height = format.fmt.pix.height;
        mode.pixelFormat = format.fmt.pix.pixelformat;
    }
    v4l2_streamparm parameters{};
    parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (::ioctl(fd, VIDIOC_G_PARM, &parameters) == 0)
        mode.interval = parameters.parm.capture.timeperframe;
    ::close(fd);
    return mode;
}

// Sets the driver's mode through a descriptor of its own, as another program
// would; false when the driver refuses it or settles on another one.
bool WriteDriverMode(const std::string& node, const DriverMode& mode)
{
    const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0) return false;
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    bool ok = ::ioctl(fd, VIDIOC_G_FMT, &format) == 0;
    format.fmt.pix.width = mode.width;
    format.fmt.pix.height = mode.height;
    format.fmt.pix.pixelformat = mode.pixelFormat;
    format.fmt.pix.bytesperline = 0;
    ok = ok && ::ioctl(fd, VIDIOC_S_FMT, &format) == 0;
    v4l2_streamparm parameters{};
    parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    parameters.parm.capture.timeperframe = mode.interval;
    ok = ok && ::ioctl(fd, VIDIOC_S_PARM, &parameters) == 0;
    ::close(fd);
    const DriverMode now = ReadDriverMode(node);
    return ok && now.width == mode.width && now.height == mode.height &&
           now.pixelFormat == mode.pixelFormat &&
           now.interval.numerator == mode.interval.numerator &&
           now.interval.denominator == mode.interval.denominator;
}

// Instance 0 opened as the program opens a camera. The mode the driver has
// when the test begins is given back to it at the end, so that no test
// starts in the mode another one chose.
class Vivid : public testing::Test {
protected:
    void SetUp() override
    {
        node_ = NodeOfInstance(0);
        ASSERT_FALSE(node_.empty())
            << "vivid instance 0 not found; run through scripts/run-vivid-tests.sh";
        modeBefore_ = ReadDriverMode(node_);
        ASSERT_NE(modeBefore_.width, 0u) << node_ << ": the driver's mode cannot be read";
        camera_ = std::make_unique<Camera>(node_);
        ASSERT_EQ(camera_->openResult(), kOk);
    }

    void TearDown() override
    {
        camera_.reset();  // its descriptor closed: the mode may change again
        if (modeBefore_.width != 0) {
            EXPECT_TRUE(WriteDriverMode(node_, modeBefore_))
                << node_ << ": the mode before the test not restored";
        }
    }

    std::string node_;
    DriverMode modeBefore_;
    std::unique_ptr<Camera> camera_;
};

// --- enumeration ---------------------------------------------------------------

TEST(VividEnumeration, ListsEachCaptureNodeWithItsOwnLink)
{
    Backend& backend = PlatformBackend();
    std::unique_ptr<Attributes> config;
    ASSERT_EQ(backend.CreateAttributes(1, &config), kOk);
    config->SetGUID(Key::SourceType, kSourceTypeVideoCapture);
    std::vector<std::unique_ptr<Activate>> devices;
    ASSERT_EQ(backend.EnumDeviceSources(config.get(), &devices), kOk);

    std::vector<std::string> links;
    for (auto& device : devices) {
        char16_t name[64];
        char16_t link[64];
        ASSERT_EQ(device->GetString(Key::FriendlyName, name, 64, nullptr), kOk);
        ASSERT_EQ(device->GetString(Key::SymbolicLink, link, 64, nullptr), kOk);
        EXPECT_EQ(std::u16string(name), u"vivid");
        links.push_back(ToUtf8(link));
    }
    const std::string multiplanar = NodeOfInstance(2);
    ASSERT_FALSE(multiplanar.empty()) << "vivid instance 2 (multiplanar only) not found";
    EXPECT_EQ(links,
              (std::vector<std::string>{NodeOfInstance(0), NodeOfInstance(1), NodeOfInstance(3)}));
    EXPECT_EQ(std::count(links.begin(), links.end(), multiplanar), 0);

    // Each activation object opens its own device.
    std::unique_ptr<MediaSource> first, second;
    ASSERT_EQ(devices[0]->ActivateObject(&first), kOk);
    ASSERT_EQ(devices[1]->ActivateObject(&second), kOk);
    EXPECT_EQ(first->Shutdown(), kOk);
    EXPECT_EQ(second->Shutdown(), kOk);
}

TEST(VividEnumeration, MultiplanarNodeIsRefusedWhenOpenedByLink)
{
    Camera camera(NodeOfInstance(2));
    EXPECT_EQ(camera.openResult(), kInvalidArg);
}

// --- native types --------------------------------------------------------------

TEST_F(Vivid, NativeTypesFollowTheDriverList)
{
    const std::vector<Format> types = camera_->NativeTypes();
    // 12 formats' worth at least; every type has a size and a rate.
    ASSERT_GT(types.size(), 500u);
    for (const Format& f : types) {
        ASSERT_GT(f.width, 0u);
        ASSERT_GT(f.height, 0u);
        ASSERT_NE(f.rate, 0u);
    }
    // vivid lists YUYV first, its sizes smallest first, each size's
    // intervals slowest first.
    EXPECT_EQ(types[0].subtype, kSubtypeYuy2);
    EXPECT_EQ(PackPair(types[0].width, types[0].height), PackPair(320, 180));
    EXPECT_EQ(types[0].rate, PackPair(1, 1));
    EXPECT_EQ(types[1].rate, PackPair(2, 1));
    EXPECT_EQ(types[5].rate, PackPair(25, 2));  // 2/25 s

    auto offers = [&](const Guid& subtype, std::uint32_t width, std::uint32_t height) {
        return std::any_of(types.begin(), types.end(), [&](const Format& f) {
            return f.subtype == subtype && f.width == width && f.height == height;
        });
    };
    EXPECT_TRUE(offers(kSubtypeUyvy, 640, 480));
    EXPECT_TRUE(offers(kSubtypeNv12, 1280, 720));
    EXPECT_TRUE(offers(kSubtypeRgb24, 640, 360));    // BGR3
    EXPECT_TRUE(offers(kSubtypeRgb32, 1920, 1080));  // XR24 and BGR4
    EXPECT_TRUE(offers(kSubtypeArgb32, 320, 180));   // AR24
    EXPECT_TRUE(offers(FourccSubtype(Fourcc('R', 'G', 'B', '3')), 320, 180));
    EXPECT_FALSE(offers(kSubtypeYuy2, 800, 600));

    std::unique_ptr<MediaType> past;
    EXPECT_EQ(camera_->reader().GetNativeMediaType(kFirstVideoStream,
                                                   static_cast<std::uint32_t>(types.size()), &past),
              kNoMoreTypes);
    EXPECT_EQ(past, nullptr);
}

// --- streaming in each format -------------------------------------------------

struct StreamCase {
    const char* name;
    Guid native;
    bool rgb32Output;  // ask for RGB32 output after selecting the native type
    Guid expected;
    std::uint32_t bytesPerPixel;  // of the first plane
    std::uint32_t planeRows;      // total rows over planes, in units of height / 2
};

class VividStream : public Vivid, public testing::WithParamInterface<StreamCase> {};

// The colour of pixel (x, y) of a frame in the case's layout.
TEST_P(VividStream, FramesHaveTheFullSizeAndShowTheColourBars)
{
    const StreamCase& c = GetParam();
    constexpr std::uint32_t kWidth = 320, kHeight = 180, kFps = 25;
    ASSERT_EQ(camera_->Select(c.native, kWidth, kHeight, kFps), kOk);
    if (c.rgb32Output) {
        ASSERT_EQ(camera_->RequestRgb32(kWidth, kHeight), kOk);
    }

    const Format current = camera_->Current();
    EXPECT_EQ(current.subtype, c.expected);
    EXPECT_EQ(PackPair(current.width, current.height), PackPair(kWidth, kHeight));
    EXPECT_EQ(current.rate, PackPair(kFps, 1));
    ASSERT_TRUE(current.stride.has_value());
    EXPECT_GE(*current.stride, kWidth * c.bytesPerPixel);

    const Frame frame = camera_->Read();
    ASSERT_EQ(frame.result, kOk);
    ASSERT_TRUE(frame.hasSample);
    ASSERT_EQ(frame.bytes.size(),
              static_cast<std::size_t>(*current.stride) * kHeight * c.planeRows / 2);

    // The program's own conversion of the frame, as the frame timer does it.
    const pixelconvert::RgbImage picture = pixelconvert::ConvertFrameToRgb(
        FormatOfSubtype(current.subtype), frame.bytes.data(), frame.bytes.size(), kWidth, kHeight,
        static_cast<std::int32_t>(*current.stride));
    ASSERT_FALSE(picture.IsEmpty());
    ASSERT_EQ(picture.width, static_cast<std::int32_t>(kWidth));

    // Below vivid's text lines, at the middle of each of the eight bars.
    const std::uint32_t y = kHeight - 4;
    for (std::uint32_t bar = 0; bar < 8; ++bar) {
        const std::uint32_t x = (2 * bar + 1) * kWidth / 16;
        const std::uint8_t* pixel =
            picture.pixels.data() + (static_cast<std::size_t>(y) * kWidth + x) * 3;
        const Rgb seen{pixel[0], pixel[1], pixel[2]};
        SCOPED_TRACE(testing::Message()
                     << "bar " << bar << ": " << seen.r << "," << seen.g << "," << seen.b);
        EXPECT_NEAR(seen.r, kBars[bar].r, kColourTolerance);
        EXPECT_NEAR(seen.g, kBars[bar].g, kColourTolerance);
        EXPECT_NEAR(seen.b, kBars[bar].b, kColourTolerance);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, VividStream,
    testing::Values(StreamCase{"YUYV", kSubtypeYuy2, false, kSubtypeYuy2, 2, 2},
                    StreamCase{"UYVY", kSubtypeUyvy, false, kSubtypeUyvy, 2, 2},
                    StreamCase{"NV12", kSubtypeNv12, false, kSubtypeNv12, 1, 3},
                    StreamCase{"BGR3", kSubtypeRgb24, false, kSubtypeRgb24, 3, 2},
                    StreamCase{"XR24", kSubtypeRgb32, false, kSubtypeRgb32, 4, 2},
                    StreamCase{"RGB32_output_of_YUYV", kSubtypeYuy2, true, kSubtypeRgb32, 4, 2}),
    [](const testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

// --- modes -----------------------------------------------------------------------

TEST_F(Vivid, Rgb32OutputIsRefusedWhereTheDeviceHasNoSuchLayout)
{
    ASSERT_EQ(camera_->Select(kSubtypeYuy2, 640, 480, 25), kOk);
    // vivid offers RGB32 only at its listed sizes.
    EXPECT_EQ(camera_->RequestRgb32(800, 600), kInvalidMediaType);
    const Format current = camera_->Current();
    EXPECT_EQ(current.subtype, kSubtypeYuy2);
    EXPECT_EQ(PackPair(current.width, current.height), PackPair(640, 480));
    EXPECT_EQ(current.rate, PackPair(25, 1));
}

TEST_F(Vivid, ChangedModeTakesEffectInSizeAndRate)
{
    struct Mode {
        std::uint32_t width, height, fps;
    };
    for (const Mode& mode : {Mode{640, 360, 10}, Mode{320, 180, 25}, Mode{640, 480, 5}}) {
        SCOPED_TRACE(testing::Message() << mode.width << "x" << mode.height << "@" << mode.fps);
        ASSERT_EQ(camera_->Select(kSubtypeYuy2, mode.width, mode.height, mode.fps), kOk);
        const Format current = camera_->Current();
        EXPECT_EQ(PackPair(current.width, current.height), PackPair(mode.width, mode.height));
        EXPECT_EQ(current.rate, PackPair(mode.fps, 1));
        EXPECT_EQ(current.stride, std::optional<std::uint32_t>(mode.width * 2));

        // The driver runs the mode, not just the reader's description of it.
        const DriverMode driver = ReadDriverMode(node_);
        EXPECT_EQ(PackPair(driver.width, driver.height), PackPair(mode.width, mode.height));
        EXPECT_EQ(driver.pixelFormat, static_cast<std::uint32_t>(V4L2_PIX_FMT_YUYV));
        EXPECT_EQ(PackPair(driver.interval.numerator, driver.interval.denominator),
                  PackPair(1, mode.fps));

        constexpr int kFrames = 6;
        std::int64_t firstTimestamp = 0, lastTimestamp = 0;
        for (int n = 0; n < kFrames; ++n) {
            // Looked for often: a read gets the newest frame, so a reader
            // slowed by a busy machine would skip frames and stretch the gaps.
            const Frame frame = camera_->Read(nullptr, std::chrono::milliseconds(2));
            ASSERT_TRUE(frame.hasSample);
            EXPECT_EQ(frame.bytes.size(), std::size_t{mode.width} * 2 * mode.height);
            (n == 0 ? firstTimestamp : lastTimestamp) = frame.timestamp;
        }
        // The frames come at the mode's rate; vivid's stamps jitter under
        // emulation, hence the wide margin (the modes differ by 2.5x or more).
        const std::int64_t period = 10'000'000 / mode.fps;
        const std::int64_t average = (lastTimestamp - firstTimestamp) / (kFrames - 1);
        EXPECT_GE(average, period / 2);
        EXPECT_LE(average, period * 2);
    }
}

// --- reading -----------------------------------------------------------------------

// True when the node streams and each of its buffers holds a frame nobody has
// taken yet, seen through a descriptor of its own (anyone may query buffers).
bool EveryBufferIsFilled(const std::string& node)
{
    const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0) return false;
    std::uint32_t buffers = 0, filled = 0;
    for (;; ++buffers) {
        v4l2_buffer buffer{};
        buffer.index = buffers;
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        if (::ioctl(fd, VIDIOC_QUERYBUF, &buffer) != 0) break;
        if ((buffer.flags & V4L2_BUF_FLAG_DONE) != 0) ++filled;
    }
    ::close(fd);
    return buffers > 0 && filled == buffers;
}

// Waits until the driver has filled every buffer, for up to 30 s. The state
// is queried: the driver tells of no such event, and the device cannot be
// polled from a second descriptor (that would start its read emulation).
// The pause only paces the queries, a quarter of a frame at 25 fps.
bool WaitUntilEveryBufferIsFilled(const std::string& node)
{
    for (Patience patience(100, std::chrono::seconds(30)); patience.More();) {
        if (EveryBufferIsFilled(node)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST_F(Vivid, ReaderThatFallsBehindGetsTheNewestFrame)
{
    constexpr std::int64_t kPeriod = 10'000'000 / 25;
    ASSERT_EQ(camera_->Select(kSubtypeYuy2, 320, 180, 25), kOk);
    ASSERT_EQ(ReadDriverMode(node_).interval.denominator, 25u);
    const Frame first = camera_->Read();
    ASSERT_TRUE(first.hasSample);
    // Every buffer fills up while nobody reads.
    ASSERT_TRUE(WaitUntilEveryBufferIsFilled(node_)) << "the driver did not fill every buffer";
    const Frame late = camera_->Read();
    const Frame next = camera_->Read();
    ASSERT_TRUE(late.hasSample && next.hasSample);
    // The oldest waiting frame would be one period after the first.
    EXPECT_GE(late.timestamp - first.timestamp, 3 * kPeriod - 20);
    // Nothing older than the late frame was left queued.
    EXPECT_GT(next.timestamp, late.timestamp);
}

// A 2 fps camera read at the frame timer's pace: a read finds a frame or
// returns a stream tick at once, it never waits for the next frame (which
// would hold the window's thread for up to half a second).
TEST_F(Vivid, ReadsBetweenTheFramesOfASlowCameraDoNotWait)
{
    ASSERT_EQ(camera_->Select(kSubtypeYuy2, 320, 180, 2), kOk);
    ASSERT_EQ(ReadDriverMode(node_).interval.denominator, 2u);
    int samples = 0;
    int ticks = 0;
    auto longest = std::chrono::steady_clock::duration::zero();
    // Three seconds of reads at least, the span the counts are taken over,
    // and on until three frames came: a busy emulated machine may start late.
    const auto start = std::chrono::steady_clock::now();
    const auto span = start + std::chrono::milliseconds(3000);
    const auto limit = start + std::chrono::seconds(60);
    for (auto now = start; (now < span || samples < 3) && now < limit;
         now = std::chrono::steady_clock::now()) {
        const auto readStart = std::chrono::steady_clock::now();
        const Frame frame = camera_->ReadOnce();
        longest = std::max(longest, std::chrono::steady_clock::now() - readStart);
        ASSERT_EQ(frame.result, kOk);
        if (frame.hasSample) {
            ++samples;
        } else {
            EXPECT_EQ(frame.flags, kStreamFlagStreamTick);
            ++ticks;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kTimerMs));
    }
    std::printf("2 fps camera read every %d ms for %.1f s: %d frames, %d stream ticks, "
                "longest read %.2f ms\n",
                kTimerMs,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                samples, ticks, std::chrono::duration<double, std::milli>(longest).count());
    EXPECT_GE(samples, 3);
    // A read that waited for its frame would bring one every time.
    EXPECT_GE(ticks, 4 * samples);
}

// Told, not polled: the reader says when the device has a frame, once per
// read however many frames wait, and the read then finds one. Gone, it lets
// go of the device: another user can stream from it.
TEST_F(Vivid, ReaderTellsWhenAFrameIsReadyOncePerRead)
{
    ASSERT_EQ(camera_->Select(kSubtypeYuy2, 320, 180, 25), kOk);
    std::mutex mutex;
    std::condition_variable told;
    int calls = 0;
    ASSERT_TRUE(camera_->reader().TellFramesReady([&] {
        const std::lock_guard lock(mutex);
        ++calls;
        told.notify_all();
    }));
    const auto toldAtLeast = [&](int count) {
        std::unique_lock lock(mutex);
        return told.wait_for(lock, std::chrono::seconds(60), [&] { return calls >= count; });
    };
    // Once at the start, so that a read starts the stream.
    ASSERT_TRUE(toldAtLeast(1));
    EXPECT_EQ(camera_->ReadOnce().result, kOk);
    for (int frame = 2; frame <= 4; ++frame) {
        ASSERT_TRUE(toldAtLeast(frame)) << "frame " << frame;
        const Frame read = camera_->ReadOnce();
        ASSERT_EQ(read.result, kOk);
        EXPECT_TRUE(read.hasSample) << "told before frame " << frame << " was there";
    }
    // Nobody reads while every buffer fills: still one call, the last read's.
    ASSERT_TRUE(toldAtLeast(5));
    ASSERT_TRUE(WaitUntilEveryBufferIsFilled(node_)) << "the driver did not fill every buffer";
    {
        const std::lock_guard lock(mutex);
        EXPECT_EQ(calls, 5);
    }
    EXPECT_TRUE(camera_->ReadOnce().hasSample);

    camera_.reset();
    Camera next(node_);
    ASSERT_EQ(next.openResult(), kOk);
    EXPECT_EQ(next.Select(kSubtypeYuy2, 640, 480, 25), kOk);
    EXPECT_TRUE(next.Read().hasSample);
}

TEST_F(Vivid, DeviceWithNoFreeBufferGivesStreamTicks)
{
    ASSERT_EQ(camera_->Select(kSubtypeYuy2, 320, 180, 25), kOk);
    // Holding every buffer stops the driver, as a stalled camera would.
    std::vector<std::unique_ptr<Sample>> held(4);
    for (auto& sample : held) ASSERT_TRUE(camera_->Read(&sample).hasSample);
    for (int i = 0; i < 3; ++i) {
        const Frame tick = camera_->ReadOnce();
        EXPECT_EQ(tick.result, kOk);
        EXPECT_FALSE(tick.hasSample);
        EXPECT_EQ(tick.flags, kStreamFlagStreamTick);
    }
    held.pop_back();  // one buffer back: frames flow again
    const Frame resumed = camera_->Read();
    EXPECT_EQ(resumed.result, kOk);
    EXPECT_TRUE(resumed.hasSample);
}

TEST_F(Vivid, SampleOutlivingItsSourceIsHarmless)
{
    ASSERT_EQ(camera_->Select(kSubtypeYuy2, 320, 180, 25), kOk);
    std::unique_ptr<Sample> sample;
    ASSERT_TRUE(camera_->Read(&sample).hasSample);
    std::unique_ptr<MediaBuffer> buffer;
    ASSERT_EQ(sample->GetBufferByIndex(0, &buffer), kOk);

    EXPECT_EQ(camera_->source().Shutdown(), kOk);
    std::uint8_t* data = nullptr;
    EXPECT_EQ(buffer->Lock(&data, nullptr, nullptr), kShutdown);
    EXPECT_EQ(data, nullptr);
    std::unique_ptr<MediaType> type;
    EXPECT_EQ(camera_->reader().GetCurrentMediaType(kFirstVideoStream, &type), kShutdown);
    EXPECT_EQ(camera_->reader().GetNativeMediaType(kFirstVideoStream, 0, &type), kShutdown);
    EXPECT_EQ(camera_->ReadOnce().result, kShutdown);
    buffer.reset();
    sample.reset();  // gives the buffer back to a closed device: nothing happens
}

TEST_F(Vivid, SecondUserOfABusyDeviceIsToldSo)
{
    ASSERT_EQ(camera_->Select(kSubtypeYuy2, 320, 180, 25), kOk);
    ASSERT_TRUE(camera_->Read().hasSample);

    Camera other(node_);
    ASSERT_EQ(other.openResult(), kOk);
    EXPECT_EQ(other.Select(kSubtypeYuy2, 640, 480, 25), kBusy);
    EXPECT_EQ(other.ReadOnce().result, kBusy);
    EXPECT_EQ(PlatformBackend().DescribeResult(kBusy), u"Device or resource busy");
    EXPECT_TRUE(camera_->Read().hasSample);  // the first user goes on
}

// --- injected failures -----------------------------------------------------------

TEST_F(Vivid, FailedStreamOnIsReportedAndTheNextReadStartsAgain)
{
    ASSERT_EQ(camera_->Select(kSubtypeYuy2, 320, 180, 25), kOk);
    Press(node_, kInjectStreamOnError);
    const Frame failed = camera_->ReadOnce();
    EXPECT_TRUE(Failed(failed.result)) << std::hex << failed.result;
    EXPECT_FALSE(failed.hasSample);
    const Frame resumed = camera_->Read();
    EXPECT_EQ(resumed.result, kOk);
    EXPECT_TRUE(resumed.hasSample);
}

TEST_F(Vivid, BufferErrorFlagDoesNotEndTheStream)
{
    ASSERT_EQ(camera_->Select(kSubtypeYuy2, 320, 180, 25), kOk);
    ASSERT_TRUE(camera_->Read().hasSample);
    int samples = 0;
    for (int round = 0; round < 3; ++round) {
        Press(node_, kInjectBufferError);
        for (int i = 0; i < 3; ++i) {
            const Frame frame = camera_->Read();
            ASSERT_EQ(frame.result, kOk);
            if (frame.hasSample) {
                ++samples;
                EXPECT_EQ(frame.bytes.size(), std::size_t{320} * 2 * 180);
            }
        }
    }
    EXPECT_EQ(samples, 9);
}

TEST_F(Vivid, FatalStreamingErrorFailsOnceThenStreamingRestarts)
{
    ASSERT_EQ(camera_->Select(kSubtypeYuy2, 320, 180, 25), kOk);
    ASSERT_TRUE(camera_->Read().hasSample);
    Press(node_, kInjectFatalError);
    const Frame failed = camera_->Read();
    EXPECT_EQ(failed.result, kGenFailure);
    EXPECT_FALSE(failed.hasSample);
    const Frame resumed = camera_->Read();
    EXPECT_EQ(resumed.result, kOk);
    EXPECT_TRUE(resumed.hasSample);
}

// --- a stream that breaks and starts again ----------------------------------------

// vivid's buttons that fail the next VIDIOC_REQBUFS (its queue setup) and the
// next VIDIOC_QBUF (its buffer preparation); vivid fails every injected step,
// STREAMON too, with EINVAL.
constexpr std::uint32_t kInjectRequestBuffersError = 0x00f0f043;
constexpr std::uint32_t kInjectQueueBufferError = 0x00f0f044;
constexpr HResult kInjectedFailure = kInvalidArg;

// True when another descriptor can take the node's buffers: whoever streamed
// from it has released every one of them (REQBUFS 0).
bool BuffersAreFree(const std::string& node)
{
    const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0) return false;
    v4l2_requestbuffers request{};
    request.count = 1;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    const bool free = ::ioctl(fd, VIDIOC_REQBUFS, &request) == 0;
    request.count = 0;
    if (free) ::ioctl(fd, VIDIOC_REQBUFS, &request);
    ::close(fd);
    return free;
}

TEST_F(Vivid, StreamThatNeverStartsFailsEveryReadAlikeAndKeepsNoBuffers)
{
    ASSERT_EQ(camera_->Select(kSubtypeYuy2, 320, 180, 25), kOk);
    for (int read = 0; read < 4; ++read) {
        SCOPED_TRACE(testing::Message() << "read " << read);
        Press(node_, kInjectStreamOnError);
        const Frame failed = camera_->ReadOnce();
        EXPECT_EQ(failed.result, kInjectedFailure) << std::hex << failed.result;
        EXPECT_FALSE(IsDeviceGone(failed.result));
        EXPECT_FALSE(failed.hasSample);
        EXPECT_TRUE(BuffersAreFree(node_)) << "buffers kept after a failed start";
    }
    const Frame resumed = camera_->Read();
    EXPECT_EQ(resumed.result, kOk);
    EXPECT_TRUE(resumed.hasSample);
}

// Each failed QBUF costs one of the four buffers unless the stream starts
// afresh; a sample lent before the restart is refused, not read from a buffer
// that another frame fills now.
TEST_F(Vivid, FailedRequeuesRestartTheStreamAndFramesKeepComing)
{
    ASSERT_EQ(camera_->Select(kSubtypeYuy2, 320, 180, 25), kOk);
    std::unique_ptr<Sample> held;
    const Frame first = camera_->Read(&held);
    ASSERT_TRUE(first.hasSample);
    std::int64_t last = first.timestamp;
    for (int round = 0; round < 6; ++round) {
        Press(node_, kInjectQueueBufferError);
        // The first read gives back a buffer (its own or an older one) that
        // fails to go back; the second starts the stream afresh.
        for (int read = 0; read < 2; ++read) {
            SCOPED_TRACE(testing::Message() << "round " << round << ", read " << read);
            const Frame frame = camera_->Read();
            ASSERT_EQ(frame.result, kOk) << std::hex << frame.result;
            ASSERT_TRUE(frame.hasSample);
            EXPECT_EQ(frame.bytes.size(), std::size_t{320} * 2 * 180);
            EXPECT_GT(frame.timestamp, last);
            last = frame.timestamp;
        }
    }
    std::unique_ptr<MediaBuffer> buffer;
    ASSERT_EQ(held->GetBufferByIndex(0, &buffer), kOk);
    std::uint8_t* data = nullptr;
    EXPECT_EQ(buffer->Lock(&data, nullptr, nullptr), kInvalidRequest);
    EXPECT_EQ(data, nullptr);
    buffer.reset();
    held.reset();  // gives back a buffer of the old run: nothing happens
    EXPECT_TRUE(camera_->Read().hasSample);
}

struct FailedStep {
    const char* name;
    std::uint32_t button;
};

// A restart that fails at any of its steps reports that step's code, keeps
// no buffers and is tried again at every later read.
TEST_F(Vivid, RestartThatFailsIsReportedAndTriedAgainAtTheNextRead)
{
    ASSERT_EQ(camera_->Select(kSubtypeYuy2, 320, 180, 25), kOk);
    for (const FailedStep& step : {FailedStep{"REQBUFS", kInjectRequestBuffersError},
                                   FailedStep{"QBUF", kInjectQueueBufferError},
                                   FailedStep{"STREAMON", kInjectStreamOnError}}) {
        SCOPED_TRACE(step.name);
        ASSERT_TRUE(camera_->Read().hasSample);
        Press(node_, kInjectQueueBufferError);
        ASSERT_TRUE(camera_->Read().hasSample);  // a buffer did not go back: a restart is due
        for (int read = 0; read < 2; ++read) {
            SCOPED_TRACE(testing::Message() << "read " << read);
            Press(node_, step.button);
            const Frame failed = camera_->ReadOnce();
            EXPECT_EQ(failed.result, kInjectedFailure) << std::hex << failed.result;
            EXPECT_FALSE(failed.hasSample);
            EXPECT_TRUE(BuffersAreFree(node_)) << "buffers kept after a failed restart";
        }
    }
    const Frame resumed = camera_->Read();
    EXPECT_EQ(resumed.result, kOk);
    EXPECT_TRUE(resumed.hasSample);
}

// --- controls ----------------------------------------------------------------------

// vivid's own controls, in its private class: never listed.
constexpr std::uint32_t kTestPattern = 0x00f0f000;

// A control read or written through a descriptor of its own.
std::optional<std::int32_t> ReadControlDirectly(const std::string& node, std::uint32_t id)
{
    const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    v4l2_control control{id, 0};
    const bool ok = ::ioctl(fd, VIDIOC_G_CTRL, &control) == 0;
    ::close(fd);
    return ok ? std::optional<std::int32_t>(control.value) : std::nullopt;
}

bool WriteControlDirectly(const std::string& node, std::uint32_t id, std::int32_t value)
{
    const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0) return false;
    v4l2_control control{id, value};
    const bool ok = ::ioctl(fd, VIDIOC_S_CTRL, &control) == 0;
    ::close(fd);
    return ok;
}

// Gives controls back the values they had when it was made, whatever the
// test did or failed to do, without the code under test.
class ControlRestorer {
public:
    ControlRestorer(std::string node, std::initializer_list<std::uint32_t> ids)
        : node_(std::move(node))
    {
        for (std::uint32_t id : ids) {
            const std::optional<std::int32_t> value = ReadControlDirectly(node_, id);
            EXPECT_TRUE(value.has_value()) << "control 0x" << std::hex << id << " unreadable";
            if (value) saved_.emplace_back(id, *value);
        }
    }
    ~ControlRestorer()
    {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            EXPECT_TRUE(WriteControlDirectly(node_, it->first, it->second))
                << "control 0x" << std::hex << it->first << " not restored";
        }
    }
    ControlRestorer(const ControlRestorer&) = delete;
    ControlRestorer& operator=(const ControlRestorer&) = delete;

private:
    std::string node_;
    std::vector<std::pair<std::uint32_t, std::int32_t>> saved_;
};

const char* KindName(ControlKind kind)
{
    switch (kind) {
    case ControlKind::Integer: return "integer";
    case ControlKind::Boolean: return "boolean";
    case ControlKind::Menu: return "menu";
    case ControlKind::IntegerMenu: return "integer menu";
    case ControlKind::Button: return "button";
    }
    return "?";
}

// The listing as the report of a run shows it.
void PrintControls(const std::vector<ControlInfo>& controls)
{
    for (const ControlInfo& c : controls) {
        std::printf("control 0x%08x %-28s %-12s %-7s %lld..%lld step %lld default %lld value %lld%s%s",
                    c.id, ToUtf8(c.name).c_str(), KindName(c.kind),
                    c.group == ControlGroup::Picture ? "picture" : "camera",
                    static_cast<long long>(c.minimum), static_cast<long long>(c.maximum),
                    static_cast<long long>(c.step), static_cast<long long>(c.defaultValue),
                    static_cast<long long>(c.value), c.readOnly ? " read-only" : "",
                    c.inactive ? " inactive" : "");
        for (const MenuEntry& entry : c.menu) {
            std::printf(" [%lld: %s]", static_cast<long long>(entry.value),
                        ToUtf8(entry.label).c_str());
        }
        std::printf("\n");
    }
}

// Instance 0's controls, from the camera the fixture opened.
class VividControls : public Vivid {
protected:
    void SetUp() override
    {
        Vivid::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(camera_->source().GetControls(&controls_), kOk);
        ASSERT_NE(controls_, nullptr);
    }

    std::vector<ControlInfo> List()
    {
        std::vector<ControlInfo> listed;
        EXPECT_EQ(controls_->ListControls(&listed), kOk);
        return listed;
    }

    // The listed control of this name; a failure when there is none.
    static std::optional<ControlInfo> Named(const std::vector<ControlInfo>& listed,
                                            std::u16string_view name)
    {
        for (const ControlInfo& c : listed) {
            if (c.name == name) return c;
        }
        ADD_FAILURE() << "no control named " << ToUtf8(std::u16string(name));
        return std::nullopt;
    }

    std::unique_ptr<CameraControls> controls_;
};

struct IntegerCase {
    const char16_t* name;
    std::uint32_t id;
    std::int64_t minimum, maximum, defaultValue;
};

TEST_F(VividControls, ListsTheUserControlsOfEveryKindWithTheirValues)
{
    const std::vector<ControlInfo> listed = List();
    PrintControls(listed);

    const IntegerCase integers[] = {
        {u"Brightness", V4L2_CID_BRIGHTNESS, 0, 255, 128},
        {u"Contrast", V4L2_CID_CONTRAST, 0, 255, 128},
        {u"Saturation", V4L2_CID_SATURATION, 0, 255, 128},
        {u"Hue", V4L2_CID_HUE, -128, 128, 0},
        {u"Gain", V4L2_CID_GAIN, 0, 255, 100},
    };
    for (const IntegerCase& c : integers) {
        SCOPED_TRACE(ToUtf8(c.name));
        const std::optional<ControlInfo> control = Named(listed, c.name);
        if (!control) continue;
        EXPECT_EQ(control->id, c.id);
        EXPECT_EQ(control->kind, ControlKind::Integer);
        EXPECT_EQ(control->group, ControlGroup::Picture);
        EXPECT_EQ(control->minimum, c.minimum);
        EXPECT_EQ(control->maximum, c.maximum);
        EXPECT_EQ(control->step, 1);
        EXPECT_EQ(control->defaultValue, c.defaultValue);
        EXPECT_FALSE(control->readOnly);
        if (c.id != V4L2_CID_GAIN) {  // gain follows the automatic control
            EXPECT_EQ(control->value, ReadControlDirectly(node_, c.id));
        }
    }

    if (auto autogain = Named(listed, u"Gain, Automatic")) {
        EXPECT_EQ(autogain->id, static_cast<std::uint32_t>(V4L2_CID_AUTOGAIN));
        EXPECT_EQ(autogain->kind, ControlKind::Boolean);
        EXPECT_EQ(PackPair(autogain->minimum, autogain->maximum), PackPair(0, 1));
        EXPECT_EQ(autogain->value, ReadControlDirectly(node_, V4L2_CID_AUTOGAIN));
    }
    if (auto flag = Named(listed, u"Boolean")) {
        EXPECT_EQ(flag->kind, ControlKind::Boolean);
        EXPECT_EQ(flag->value, ReadControlDirectly(node_, flag->id));
    }
    // Index 2 of vivid's menu is skipped by the driver.
    if (auto menu = Named(listed, u"Menu")) {
        EXPECT_EQ(menu->kind, ControlKind::Menu);
        EXPECT_EQ(PackPair(menu->minimum, menu->maximum), PackPair(1, 4));
        EXPECT_EQ(menu->menu, (std::vector<MenuEntry>{
                                  {1, u"Menu Item 1"}, {3, u"Menu Item 3"}, {4, u"Menu Item 4"}}));
        EXPECT_EQ(menu->value, ReadControlDirectly(node_, menu->id));
    }
    if (auto numbers = Named(listed, u"Integer Menu")) {
        // Set by index, shown as the number; vivid skips index 1.
        EXPECT_EQ(numbers->kind, ControlKind::IntegerMenu);
        EXPECT_EQ(PackPair(numbers->minimum, numbers->maximum), PackPair(1, 8));
        EXPECT_EQ(numbers->menu, (std::vector<MenuEntry>{{2, u"2"},
                                                         {3, u"3"},
                                                         {4, u"5"},
                                                         {5, u"8"},
                                                         {6, u"13"},
                                                         {7, u"21"},
                                                         {8, u"42"}}));
        EXPECT_EQ(numbers->value, ReadControlDirectly(node_, numbers->id));
    }
    if (auto button = Named(listed, u"Button")) {
        EXPECT_EQ(button->kind, ControlKind::Button);
        EXPECT_EQ(button->value, 0);
    }

    for (const ControlInfo& c : listed) {
        SCOPED_TRACE(ToUtf8(c.name));
        // Only the user and camera classes; strings, bitmasks, arrays and
        // vivid's own controls stay out.
        EXPECT_TRUE(V4L2_CTRL_ID2WHICH(c.id) == V4L2_CTRL_CLASS_USER ||
                    V4L2_CTRL_ID2WHICH(c.id) == V4L2_CTRL_CLASS_CAMERA);
        EXPECT_EQ(c.group == ControlGroup::Camera,
                  V4L2_CTRL_ID2WHICH(c.id) == V4L2_CTRL_CLASS_CAMERA);
        EXPECT_NE(c.name, u"String");
        EXPECT_NE(c.name, u"Bitmask");
        EXPECT_NE(c.name, u"User Controls");
        EXPECT_LE(c.minimum, c.defaultValue);
        EXPECT_LE(c.defaultValue, c.maximum);
        EXPECT_GE(c.step, 1);
        if (c.kind != ControlKind::Button) {
            EXPECT_LE(c.minimum, c.value);
            EXPECT_LE(c.value, c.maximum);
        }
    }
}

TEST_F(VividControls, ReadOnlyControlIsMarkedAndRefusesASet)
{
    const std::vector<ControlInfo> listed = List();
    const std::optional<ControlInfo> readOnly = Named(listed, u"Read-Only Integer 32 Bits");
    ASSERT_TRUE(readOnly.has_value());
    EXPECT_TRUE(readOnly->readOnly);
    EXPECT_EQ(controls_->SetControl(readOnly->id, readOnly->value), kAccessDenied);
    std::int64_t value = -1;
    EXPECT_EQ(controls_->GetControl(readOnly->id, &value), kOk);
    EXPECT_EQ(value, readOnly->value);
    // Everything else vivid lists here takes a value.
    for (const ControlInfo& c : listed) {
        if (c.id != readOnly->id) {
            EXPECT_FALSE(c.readOnly) << ToUtf8(c.name);
        }
    }
}

TEST_F(VividControls, GainIsInactiveExactlyWhileAutogainIsOn)
{
    ControlRestorer restore(node_, {V4L2_CID_AUTOGAIN});
    for (const std::int64_t automatic : {1, 0, 1}) {
        SCOPED_TRACE(testing::Message() << "autogain " << automatic);
        ASSERT_EQ(controls_->SetControl(V4L2_CID_AUTOGAIN, automatic), kOk);
        const std::vector<ControlInfo> listed = List();
        const std::optional<ControlInfo> gain = Named(listed, u"Gain");
        const std::optional<ControlInfo> autogain = Named(listed, u"Gain, Automatic");
        ASSERT_TRUE(gain && autogain);
        EXPECT_EQ(autogain->value, automatic);
        EXPECT_FALSE(autogain->inactive);
        EXPECT_EQ(gain->inactive, automatic == 1);
        EXPECT_FALSE(gain->readOnly);
    }
}

// What the settings read back after each change: the values the driver kept
// and what it greys now, as the listing reports them, without listing again.
TEST_F(VividControls, StatesReadBackShowTheNewValueAndWhatTheDriverGreys)
{
    ControlRestorer restore(node_, {V4L2_CID_AUTOGAIN, V4L2_CID_BRIGHTNESS});
    const std::vector<ControlInfo> listed = List();
    const std::optional<ControlInfo> readOnly = Named(listed, u"Read-Only Integer 32 Bits");
    const std::optional<ControlInfo> button = Named(listed, u"Button");
    ASSERT_TRUE(readOnly && button);
    // vivid's own test pattern is no control the program shows: left out.
    const std::vector<std::uint32_t> ids = {V4L2_CID_GAIN,     V4L2_CID_BRIGHTNESS, kTestPattern,
                                            V4L2_CID_AUTOGAIN, readOnly->id,        button->id};
    for (const auto& [automatic, brightness] :
         {std::pair<std::int64_t, std::int64_t>{1, 200}, {0, 60}}) {
        SCOPED_TRACE(testing::Message() << "autogain " << automatic);
        ASSERT_EQ(controls_->SetControl(V4L2_CID_AUTOGAIN, automatic), kOk);
        ASSERT_EQ(controls_->SetControl(V4L2_CID_BRIGHTNESS, brightness), kOk);
        // With automatic gain, vivid's gain follows the clock (a new value each
        // second): a readout the gain moved during is taken again.
        std::vector<ControlState> states, fromListing;
        std::optional<std::int32_t> before, after;
        for (int attempt = 0; attempt < 5 && (attempt == 0 || before != after); ++attempt) {
            states.clear();
            fromListing.clear();
            before = ReadControlDirectly(node_, V4L2_CID_GAIN);
            ASSERT_EQ(controls_->ReadStates(ids, &states), kOk);
            // The same as a whole listing reports.
            ASSERT_EQ(controls_->CameraControls::ReadStates(ids, &fromListing), kOk);
            after = ReadControlDirectly(node_, V4L2_CID_GAIN);
        }
        const std::int64_t gain = after.value_or(-1);
        EXPECT_EQ(states, (std::vector<ControlState>{
                              {V4L2_CID_GAIN, gain, false, automatic == 1},
                              {V4L2_CID_BRIGHTNESS, brightness, false, false},
                              {V4L2_CID_AUTOGAIN, automatic, false, false},
                              {readOnly->id, readOnly->value, true, false},
                              {button->id, 0, false, false},
                          }));
        EXPECT_EQ(states, fromListing);
    }
}

TEST_F(VividControls, SetBrightnessReadsBackEverywhere)
{
    ControlRestorer restore(node_, {V4L2_CID_BRIGHTNESS});
    const std::int32_t before = ReadControlDirectly(node_, V4L2_CID_BRIGHTNESS).value_or(128);
    const std::int64_t wanted = before == 200 ? 60 : 200;
    ASSERT_EQ(controls_->SetControl(V4L2_CID_BRIGHTNESS, wanted), kOk);

    std::int64_t value = 0;
    EXPECT_EQ(controls_->GetControl(V4L2_CID_BRIGHTNESS, &value), kOk);
    EXPECT_EQ(value, wanted);
    EXPECT_EQ(ReadControlDirectly(node_, V4L2_CID_BRIGHTNESS), wanted);
    if (auto listed = Named(List(), u"Brightness")) {
        EXPECT_EQ(listed->value, wanted);
    }
}

struct RefusedCase {
    const char* why;
    const char16_t* control;
    std::int64_t value;  // an offset past the maximum when pastMaximum
    bool pastMaximum;
    HResult expected;
};

TEST_F(VividControls, RefusedValueFailsAndLeavesTheOldOne)
{
    const std::vector<ControlInfo> listed = List();
    const RefusedCase cases[] = {
        {"menu index past the last", u"Menu", 1, true, kInvalidArg},
        {"menu index below the first", u"Menu", 0, false, kInvalidArg},
        {"menu index the driver skips", u"Menu", 2, false, kInvalidArg},
        {"integer menu index past the last", u"Integer Menu", 1, true, kInvalidArg},
        {"more than a 32-bit control holds", u"Brightness", std::int64_t{1} << 32, false,
         kInvalidArg},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.why);
        const std::optional<ControlInfo> control = Named(listed, c.control);
        if (!control) continue;
        ControlRestorer restore(node_, {control->id});
        const std::int64_t value = c.pastMaximum ? control->maximum + c.value : c.value;
        EXPECT_EQ(controls_->SetControl(control->id, value), c.expected);
        std::int64_t now = -1;
        EXPECT_EQ(controls_->GetControl(control->id, &now), kOk);
        EXPECT_EQ(now, control->value);
    }
}

// The driver may keep another value than asked for: vivid keeps an integer
// within its range.
TEST_F(VividControls, IntegerPastItsRangeIsKeptAtTheEdge)
{
    ControlRestorer restore(node_, {V4L2_CID_CONTRAST});
    for (const auto& [asked, kept] : {std::pair<std::int64_t, std::int64_t>{1000, 255}, {-5, 0}}) {
        SCOPED_TRACE(asked);
        EXPECT_EQ(controls_->SetControl(V4L2_CID_CONTRAST, asked), kOk);
        std::int64_t value = -1;
        EXPECT_EQ(controls_->GetControl(V4L2_CID_CONTRAST, &value), kOk);
        EXPECT_EQ(value, kept);
    }
}

TEST_F(VividControls, ControlsTheListingLeavesOutAreRefused)
{
    const std::vector<ControlInfo> listed = List();
    std::int64_t value = 0;
    // vivid's own test pattern control exists, in a class the program does not show.
    ASSERT_TRUE(ReadControlDirectly(node_, kTestPattern).has_value());
    for (std::uint32_t id : {kTestPattern, static_cast<std::uint32_t>(V4L2_CID_USER_BASE | 0x7ff),
                             static_cast<std::uint32_t>(V4L2_CID_BRIGHTNESS |
                                                        V4L2_CTRL_FLAG_NEXT_CTRL)}) {
        SCOPED_TRACE(testing::Message() << "0x" << std::hex << id);
        EXPECT_EQ(controls_->GetControl(id, &value), kInvalidArg);
        EXPECT_EQ(controls_->SetControl(id, 0), kInvalidArg);
    }
    if (auto button = Named(listed, u"Button")) {
        EXPECT_EQ(controls_->GetControl(button->id, &value), kAccessDenied);  // nothing to read
    }
}

// The mean luma of the eight colour bars below vivid's text lines.
double BarsLuma(Camera& camera)
{
    constexpr std::uint32_t kWidth = 320, kHeight = 180;
    const Format current = camera.Current();
    const Frame frame = camera.Read();
    EXPECT_TRUE(frame.hasSample);
    if (!frame.hasSample || !current.stride) return -1;
    const pixelconvert::RgbImage picture = pixelconvert::ConvertFrameToRgb(
        FormatOfSubtype(current.subtype), frame.bytes.data(), frame.bytes.size(), kWidth, kHeight,
        static_cast<std::int32_t>(*current.stride));
    EXPECT_FALSE(picture.IsEmpty());
    if (picture.IsEmpty()) return -1;
    double sum = 0;
    const std::uint32_t y = kHeight - 4;
    for (std::uint32_t bar = 0; bar < 8; ++bar) {
        const std::uint32_t x = (2 * bar + 1) * kWidth / 16;
        const std::uint8_t* p = picture.pixels.data() + (std::size_t{y} * kWidth + x) * 3;
        sum += 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
    }
    return sum / 8;
}

TEST_F(VividControls, BrightnessMovesTheColourBarsLuma)
{
    ControlRestorer restore(node_, {V4L2_CID_BRIGHTNESS});
    ASSERT_EQ(controls_->SetControl(V4L2_CID_BRIGHTNESS, 128), kOk);
    ASSERT_EQ(camera_->Select(kSubtypeYuy2, 320, 180, 25), kOk);
    const double neutral = BarsLuma(*camera_);
    ASSERT_GE(neutral, 0);

    constexpr double kClearChange = 20;  // well above any noise; far below the change asked for
    for (const std::int64_t brightness : {208, 48}) {
        SCOPED_TRACE(testing::Message() << "brightness " << brightness);
        ASSERT_EQ(controls_->SetControl(V4L2_CID_BRIGHTNESS, brightness), kOk);
        // Frames made before the change (at 208 too, for 48) may still be
        // queued or in the making, and a frame's time stamp does not tell:
        // read until the bars have moved the way asked.
        const auto moved = [&](double seen) {
            return brightness > 128 ? seen > neutral + kClearChange
                                    : seen < neutral - kClearChange;
        };
        double luma = -1;
        int frames = 0;
        for (Patience patience(50, std::chrono::seconds(30)); patience.More();) {
            luma = BarsLuma(*camera_);
            ++frames;
            ASSERT_GE(luma, 0);
            if (moved(luma)) break;
        }
        std::printf("brightness %lld: bars luma %.1f after %d frames (at 128: %.1f)\n",
                    static_cast<long long>(brightness), luma, frames, neutral);
        if (brightness > 128) {
            EXPECT_GT(luma, neutral + kClearChange);
        } else {
            EXPECT_LT(luma, neutral - kClearChange);
        }
    }
}

TEST_F(Vivid, ControlsOfAShutDownSourceFailWithoutHarm)
{
    std::unique_ptr<CameraControls> controls;
    ASSERT_EQ(camera_->source().GetControls(&controls), kOk);
    std::vector<ControlInfo> listed;
    ASSERT_EQ(controls->ListControls(&listed), kOk);
    ASSERT_FALSE(listed.empty());

    EXPECT_EQ(camera_->source().Shutdown(), kOk);
    std::int64_t value = 7;
    EXPECT_EQ(controls->ListControls(&listed), kShutdown);
    EXPECT_TRUE(listed.empty());
    EXPECT_EQ(controls->GetControl(V4L2_CID_BRIGHTNESS, &value), kShutdown);
    EXPECT_EQ(controls->SetControl(V4L2_CID_BRIGHTNESS, 100), kShutdown);
    std::unique_ptr<CameraControls> more;
    EXPECT_EQ(camera_->source().GetControls(&more), kShutdown);
    EXPECT_EQ(more, nullptr);

    camera_.reset();  // the source itself gone: the controls still hold the device
    EXPECT_EQ(controls->GetControl(V4L2_CID_BRIGHTNESS, &value), kShutdown);
    EXPECT_EQ(controls->ListControls(&listed), kShutdown);
}

// Unplugging lasts while the device is open: vivid registers the instance's
// nodes again when its last user closes them. The test waits for that at its
// end, so that instance 3 is there for the tests after it and for the next
// repetition.
class VividUnplug : public testing::Test {
protected:
    void TearDown() override
    {
        bool back = false;
        for (Patience patience(100, std::chrono::seconds(60)); !back && patience.More();) {
            back = !NodeOfInstance(3).empty();
            if (!back) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_TRUE(back) << "vivid instance 3 did not come back after its last user closed it; "
                             "load vivid again before further tests";
    }
};

TEST_F(VividUnplug, DisconnectedDeviceFailsEveryCallAtOnce)
{
    const std::string node = NodeOfInstance(3);
    ASSERT_FALSE(node.empty());
    Camera camera(node);
    ASSERT_EQ(camera.openResult(), kOk);
    ASSERT_EQ(camera.Select(kSubtypeYuy2, 320, 180, 25), kOk);
    std::unique_ptr<Sample> held;
    ASSERT_TRUE(camera.Read(&held).hasSample);

    std::unique_ptr<CameraControls> controls;
    ASSERT_EQ(camera.source().GetControls(&controls), kOk);

    Press(node, kDisconnect);
    std::int64_t brightness = 0;
    EXPECT_EQ(controls->GetControl(V4L2_CID_BRIGHTNESS, &brightness), kDeviceNotConnected);
    const Frame lost = camera.Read();
    EXPECT_EQ(lost.result, kDeviceNotConnected);
    std::unique_ptr<MediaType> type;
    EXPECT_EQ(camera.reader().GetCurrentMediaType(kFirstVideoStream, &type), kDeviceNotConnected);
    EXPECT_EQ(camera.reader().GetNativeMediaType(kFirstVideoStream, 0, &type), kDeviceNotConnected);
    EXPECT_EQ(camera.Select(kSubtypeYuy2, 640, 480, 25), kDeviceNotConnected);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(camera.ReadOnce().result, kDeviceNotConnected);
    std::vector<ControlInfo> listed;
    EXPECT_EQ(controls->ListControls(&listed), kDeviceNotConnected);
    EXPECT_EQ(controls->SetControl(V4L2_CID_BRIGHTNESS, 100), kDeviceNotConnected);
    controls.reset();
    held.reset();
    EXPECT_EQ(PlatformBackend().DescribeResult(kDeviceNotConnected), u"No such device");

    // The node is gone: opening its link fails.
    Camera again(node);
    EXPECT_TRUE(Failed(again.openResult()));
}

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
