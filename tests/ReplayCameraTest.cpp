// The demo program's replay camera as the program sees it through the
// capture layer: listed first with the recording's one mode, its frames read
// from the file in the file's order, round and round, one per interval of the
// recording's rate, each stamped with the time it was due; a file it cannot
// play is left out with a line that says why; a file that changes while it
// plays fails the reads until it can be played again.
#include "CameraCapture.h"
#include "capture/demo/DemoBackend.h"
#include "capture/demo/ReplayCamera.h"
#include "capture/demo/StreamClock.h"
#include "capture/demo/TestPattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace capture;
using namespace std::chrono_literals;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Recordings written for one test, in a folder of its own, removed after it.
class ReplayCameraTest : public testing::Test {
protected:
    ReplayCameraTest()
    {
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::filesystem::path(testing::TempDir()) / (std::string("replay-") + test->name());
        std::filesystem::create_directories(dir_);
    }
    ~ReplayCameraTest() override
    {
        std::error_code error;
        std::filesystem::remove_all(dir_, error);
    }

    std::string Write(const std::string& name, const std::vector<Bytes>& frames)
    {
        const std::filesystem::path path = dir_ / name;
        std::ofstream out(path, std::ios::binary);
        for (const Bytes& frame : frames)
            out.write(reinterpret_cast<const char*>(frame.data()),
                      static_cast<std::streamsize>(frame.size()));
        return path.string();
    }

    std::string Folder(const std::string& name)
    {
        std::filesystem::create_directory(dir_ / name);
        return (dir_ / name).string();
    }

#ifndef _WIN32
    std::string Fifo(const std::string& name)
    {
        const std::string path = (dir_ / name).string();
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        return path;
    }
#endif

    std::filesystem::path dir_;
};

// Raw frames each filled with a byte of their own, from `first` on.
std::vector<Bytes> RawFrames(std::size_t frameBytes, int count, int first = 10)
{
    std::vector<Bytes> frames;
    for (int i = 0; i < count; ++i)
        frames.emplace_back(frameBytes, static_cast<std::uint8_t>(first + i));
    return frames;
}

// JPEGs of the demo pattern, each with its own counter and block.
std::vector<Bytes> JpegFrames(int width, int height, int count)
{
    std::vector<Bytes> frames;
    Bytes rgb;
    for (int i = 0; i < count; ++i) {
        demo::RenderPattern(rgb, width, height, i, 2);
        frames.push_back(demo::PackFrame(kSubtypeMjpg, rgb, width, height, 0, true));
    }
    return frames;
}

struct ModeCase {
    const char* name;
    Guid subtype;
    std::vector<Bytes> frames;
};

TEST_F(ReplayCameraTest, ListedFirstWithTheRecordingsOneMode)
{
    const ModeCase cases[] = {
        {"clip-16x8-25fps.yuyv", kSubtypeYuy2, RawFrames(16 * 8 * 2, 3)},
        {"clip-16x8-12fps.nv12", kSubtypeNv12, RawFrames(16 * 8 * 3 / 2, 2)},
        {"clip-64x48-60fps.mjpeg", kSubtypeMjpg, JpegFrames(64, 48, 2)},
    };
    std::vector<std::string> paths;
    for (const ModeCase& c : cases) paths.push_back(Write(c.name, c.frames));
    demo::DemoBackend backend(paths);
    CameraCapture camera(backend);
    const std::vector<CameraDevice> devices = camera.EnumerateDevices();
    ASSERT_EQ(devices.size(), 5u);
    EXPECT_EQ(devices[3].name, u"Demo Camera 1");
    EXPECT_EQ(devices[4].name, u"Demo Camera 2");
    const std::int32_t sizes[][3] = {{16, 8, 25}, {16, 8, 12}, {64, 48, 60}};
    for (std::size_t i = 0; i < 3; ++i) {
        const ModeCase& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string name(c.name);
        EXPECT_EQ(devices[i].name, u"Replay: " + std::u16string(name.begin(), name.end()));
        EXPECT_EQ(devices[i].symbolicLink,
                  u"replay://" +
                      std::filesystem::absolute(paths[i]).lexically_normal().generic_u16string());
        const std::vector<CameraMode> modes = camera.ListModes(devices[i].symbolicLink);
        const CameraMode expected{sizes[i][0], sizes[i][1], sizes[i][2], 1, c.subtype};
        EXPECT_EQ(modes, std::vector<CameraMode>{expected});
        // Whatever is asked for, the one mode.
        ASSERT_TRUE(camera.Open(devices[i].symbolicLink, 1920, 1080, 30));
        EXPECT_EQ(camera.subtype, c.subtype);
        EXPECT_EQ(camera.width, static_cast<std::uint32_t>(sizes[i][0]));
    }
}

// Every sample is held while more are read, so that a copy per sample would
// have an address of its own. A late read gets the newest frame, so the
// frame each sample shows is worked out from its timestamp.
TEST_F(ReplayCameraTest, FramesComeInFileOrderRoundAndRoundStampedWhenDue)
{
    struct Case {
        const char* name;
        std::vector<Bytes> frames;
    };
    const Case cases[] = {
        {"raw-16x8-100fps.yuyv", RawFrames(16 * 8 * 2, 5)},
        {"jpeg-64x48-100fps.mjpeg", JpegFrames(64, 48, 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        demo::DemoBackend backend({Write(c.name, c.frames)});
        CameraCapture camera(backend);
        ASSERT_TRUE(camera.Open(camera.EnumerateDevices().at(0).symbolicLink, 0, 0, 0));
        const std::int64_t interval = 100'000;  // 10 ms in 100 ns units
        const int count = static_cast<int>(c.frames.size());

        struct Held {
            std::unique_ptr<Sample> sample;
            std::unique_ptr<MediaBuffer> buffer;
            const std::uint8_t* data = nullptr;
            int frame = -1;  // which of the file's frames it shows
            std::int64_t timestamp = 0;
        };
        std::vector<Held> held;
        // Twice round the loop, as the clock counts; the deadline is for a
        // replay that stopped, not a slow machine.
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < end &&
               (held.empty() ||
                held.back().timestamp - held.front().timestamp < 2 * count * interval)) {
            const std::int64_t before = CaptureClockTime(std::chrono::steady_clock::now());
            Held next;
            std::uint32_t stream = 0, flags = 0;
            ASSERT_TRUE(Succeeded(camera.reader->ReadSample(kFirstVideoStream, 0, &stream, &flags,
                                                            &next.timestamp, &next.sample)));
            const std::int64_t after = CaptureClockTime(std::chrono::steady_clock::now());
            if (!next.sample) {
                EXPECT_TRUE(flags & kStreamFlagStreamTick);
                std::this_thread::sleep_for(1ms);
                continue;
            }
            // The newest frame due at the read: within one interval before it.
            EXPECT_LE(next.timestamp, after);
            EXPECT_GT(next.timestamp, before - interval);
            if (!held.empty()) {
                EXPECT_GT(next.timestamp, held.back().timestamp);
            }
            ASSERT_TRUE(Succeeded(next.sample->GetBufferByIndex(0, &next.buffer)));
            const BufferLock lock(*next.buffer);
            ASSERT_TRUE(lock.locked());
            next.data = lock.data();
            for (int f = 0; f < count; ++f) {
                const Bytes& frame = c.frames[static_cast<std::size_t>(f)];
                if (lock.length() == frame.size() &&
                    std::equal(frame.begin(), frame.end(), lock.data()))
                    next.frame = f;
            }
            ASSERT_GE(next.frame, 0) << "a sample that is none of the file's frames";
            held.push_back(std::move(next));
        }
        ASSERT_GE(held.size(), 2u);
        const Held& first = held.front();
        int wraps = 0;
        for (std::size_t i = 0; i < held.size(); ++i) {
            const Held& h = held[i];
            // On the camera's beat, showing the frame the time is at.
            const std::int64_t beats = (h.timestamp - first.timestamp + interval / 2) / interval;
            EXPECT_NEAR(static_cast<double>(h.timestamp - first.timestamp),
                        static_cast<double>(beats * interval), 1.0)
                << "sample " << i;
            EXPECT_EQ(h.frame, (first.frame + beats) % count) << "sample " << i;
            if (i > 0 && h.frame < held[i - 1].frame) ++wraps;
            // Its bytes as they were read: a buffer is used again only once
            // no sample holds it.
            const Bytes& frame = c.frames[static_cast<std::size_t>(h.frame)];
            EXPECT_TRUE(std::equal(frame.begin(), frame.end(), h.data)) << "sample " << i;
        }
        EXPECT_GE(wraps, 1);
        std::printf("%s: %zu samples over %d frames, %d wraps\n", c.name, held.size(), count,
                    wraps);
    }
}

TEST_F(ReplayCameraTest, FileThatCannotBePlayedIsLeftOutWithALineThatSaysWhy)
{
    struct Bad {
        std::string path;
        const char* reason;
    };
    Bytes shortFrame(16 * 8 * 2 - 2);
    const Bad bad[] = {
        {Write("cut-16x8-30fps.yuyv", {RawFrames(16 * 8 * 2, 2)[0], shortFrame}),
         "not a whole number"},
        {Write("empty-16x8-30fps.nv12", {}), "no frame"},
        {Write("text-64x48-30fps.mjpeg", {Bytes(100, 'x')}), "no frame"},
        {Write("clip-16x8-30fps.avi", RawFrames(16 * 8 * 2, 1)), "unknown extension"},
        {Write("clip.yuyv", RawFrames(16 * 8 * 2, 1)), "does not end in"},
        {(dir_ / "gone-16x8-30fps.yuyv").string(), "cannot be opened"},
        {Write("soi-64x48-30fps.mjpeg", {Bytes{0xFF, 0xD8, 0xFF, 0x12, 0x34, 0x56, 0x78}}),
         "its first frame is not a JPEG image"},
        {Write("other-32x16-30fps.mjpeg", JpegFrames(64, 48, 1)),
         "its frames are 64x48, not the 32x16 of its name"},
        {Folder("folder-16x8-30fps.yuyv"), "not a regular file"},
#ifndef _WIN32
        // Opening one for reading would wait for a writer.
        {Fifo("fifo-16x8-30fps.yuyv"), "not a regular file"},
#endif
    };
    std::vector<std::string> paths;
    for (const Bad& b : bad) paths.push_back(b.path);
    paths.insert(paths.begin() + 2, Write("good-16x8-30fps.yuyv", RawFrames(16 * 8 * 2, 1)));

    testing::internal::CaptureStderr();
    demo::DemoBackend backend(paths);
    const std::string said = testing::internal::GetCapturedStderr();

    CameraCapture camera(backend);
    const std::vector<CameraDevice> devices = camera.EnumerateDevices();
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0].name, u"Replay: good-16x8-30fps.yuyv");
    EXPECT_EQ(devices[1].name, u"Demo Camera 1");
    EXPECT_EQ(devices[2].name, u"Demo Camera 2");
    ASSERT_TRUE(camera.Open(devices[0].symbolicLink, 0, 0, 0));

    std::vector<std::string> lines;
    for (std::size_t at = 0, next; at < said.size(); at = next + 1) {
        next = said.find('\n', at);
        if (next == std::string::npos) next = said.size();
        lines.push_back(said.substr(at, next - at));
    }
    ASSERT_EQ(lines.size(), std::size(bad)) << said;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_NE(lines[i].find(bad[i].path), std::string::npos) << lines[i];
        EXPECT_NE(lines[i].find(bad[i].reason), std::string::npos) << lines[i];
    }
}

// Reads until a sample shows one of frames (its index) or, when
// stopAtFailure, until a read fails (-1, code in failure); neither within
// 30 s: -2. A read never waits for a frame (it gives a stream tick between
// two), so this polls for the state, a millisecond apart.
int ReadUntil(CameraCapture& camera, const std::vector<Bytes>& frames, bool stopAtFailure,
              HResult* failure)
{
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < end) {
        std::unique_ptr<Sample> sample;
        std::uint32_t stream = 0, flags = 0;
        std::int64_t timestamp = 0;
        const HResult hr =
            camera.reader->ReadSample(kFirstVideoStream, 0, &stream, &flags, &timestamp, &sample);
        if (Failed(hr)) *failure = hr;
        if (Failed(hr) && stopAtFailure) return -1;
        if (!sample) {
            std::this_thread::sleep_for(1ms);
            continue;
        }
        std::unique_ptr<MediaBuffer> buffer;
        if (Failed(sample->GetBufferByIndex(0, &buffer))) return -2;
        const BufferLock lock(*buffer);
        if (!lock.locked()) return -2;
        for (std::size_t f = 0; f < frames.size(); ++f) {
            if (lock.length() == frames[f].size() &&
                std::equal(frames[f].begin(), frames[f].end(), lock.data()))
                return static_cast<int>(f);
        }
    }
    return -2;
}

// Recorded again into the same name while it plays: the file is cut first,
// then written anew. Frames were never lent from a mapping of the file, so
// the cut cannot take them away; the reads fail until the new recording can
// be played, and then show it.
TEST_F(ReplayCameraTest, RecordingChangedWhilePlayingFailsReadsUntilItCanBePlayedAgain)
{
    struct Case {
        const char* name;
        std::vector<Bytes> before;
        std::size_t cutTo;
        std::vector<Bytes> after;
    };
    const Case cases[] = {
        {"raw-16x8-100fps.yuyv", RawFrames(16 * 8 * 2, 3), 0, RawFrames(16 * 8 * 2, 5, 0x70)},
        {"jpeg-64x48-100fps.mjpeg", JpegFrames(64, 48, 3), 1000, {JpegFrames(64, 48, 4)[3]}},
        // Cut within the first frame: no whole frame is left.
        {"part-16x8-100fps.yuyv", RawFrames(16 * 8 * 2, 3), 100, RawFrames(16 * 8 * 2, 2, 0x70)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write(c.name, c.before);
        demo::DemoBackend backend({path});
        CameraCapture camera(backend);
        ASSERT_TRUE(camera.Open(camera.EnumerateDevices().at(0).symbolicLink, 0, 0, 0));
        HResult failure = kOk;
        ASSERT_GE(ReadUntil(camera, c.before, true, &failure), 0);

        std::filesystem::resize_file(path, c.cutTo);
        EXPECT_EQ(ReadUntil(camera, c.before, true, &failure), -1);
        EXPECT_EQ(failure, demo::kRecordingChanged);
        EXPECT_EQ(FormatCameraError(u"Reading", failure, backend),
                  u"Reading failed (0x80070026 - The recording changed while it played.)");

        Write(c.name, c.after);
        // Listed again a second after the change at the soonest: the reads
        // fail until then.
        EXPECT_GE(ReadUntil(camera, c.after, false, &failure), 0)
            << "the new recording never played";
    }
}

#ifndef _WIN32
// Linux names are bytes, not always UTF-8, and paths may be long: such a
// recording is listed and plays like any other.
TEST_F(ReplayCameraTest, NamesThatAreNotUtf8AndLongPathsAreListedAndPlay)
{
    const std::string odd = Write("odd-\xFF\xFE-16x8-30fps.yuyv", RawFrames(16 * 8 * 2, 1));
    // Past the 1024 characters links were once read into.
    std::filesystem::path deep = dir_;
    for (int i = 0; i < 10; ++i) deep /= std::string(200, static_cast<char>('a' + i));
    std::filesystem::create_directories(deep);
    const std::string longPath = (deep / "long-16x8-30fps.yuyv").string();
    std::ofstream(longPath, std::ios::binary)
        .write(std::string(16 * 8 * 2, '\x42').data(), 16 * 8 * 2);
    ASSERT_GT(longPath.size(), 2000u);

    testing::internal::CaptureStderr();
    demo::DemoBackend backend({odd, longPath});
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "");

    CameraCapture camera(backend);
    const std::vector<CameraDevice> devices = camera.EnumerateDevices();
    ASSERT_EQ(devices.size(), 4u);
    EXPECT_EQ(devices[0].name, u"Replay: odd-\uFFFD\uFFFD-16x8-30fps.yuyv");
    EXPECT_EQ(devices[1].name, u"Replay: long-16x8-30fps.yuyv");
    EXPECT_EQ(devices[1].symbolicLink.size(), std::string("replay://").size() + longPath.size());
    for (std::size_t i = 0; i < 2; ++i) {
        ASSERT_TRUE(camera.Open(devices[i].symbolicLink, 0, 0, 0)) << i;
        EXPECT_EQ(camera.device.symbolicLink, devices[i].symbolicLink);
        HResult failure = kOk;
        EXPECT_EQ(
            ReadUntil(camera, {Bytes(16 * 8 * 2, i == 0 ? 10 : 0x42)}, true, &failure), 0);
    }
}
#endif

}  // namespace
