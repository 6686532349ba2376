// The demo program's replay camera as the program sees it through the
// capture layer: listed first with the recording's one mode, its frames lent
// straight from the file in the file's order, round and round, one per
// interval of the recording's rate, each stamped with the time it was due; a
// file it cannot play is left out with a line that says why.
#include "CameraCapture.h"
#include "capture/demo/DemoBackend.h"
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

    std::filesystem::path dir_;
};

// Raw frames each filled with a byte of their own.
std::vector<Bytes> RawFrames(std::size_t frameBytes, int count)
{
    std::vector<Bytes> frames;
    for (int i = 0; i < count; ++i)
        frames.emplace_back(frameBytes, static_cast<std::uint8_t>(10 + i));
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
        std::map<int, const std::uint8_t*> storage;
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
            // Lent from one place, not copied for each sample.
            const auto [at, added] = storage.emplace(h.frame, h.data);
            EXPECT_EQ(at->second, h.data) << "frame " << h.frame;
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

}  // namespace
