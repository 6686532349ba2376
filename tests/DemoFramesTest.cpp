// The demo cameras' frames as the capture layer hands them out: a short loop
// of pictures made once per mode, lent to the samples rather than made or
// copied for each, still moving, and alive for as long as a sample shows one.
#include "CameraCapture.h"
#include "capture/demo/DemoBackend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <string_view>
#include <thread>

using namespace capture;
using namespace std::chrono_literals;

namespace {

// The next frame of the open camera, read as the frame timer reads: the
// camera gives stream ticks until its next frame is due. The deadline is for
// a camera that stopped: making a 3840x2160 loop under a sanitizer on a busy
// machine takes seconds.
std::unique_ptr<Sample> NextSample(CameraCapture& camera)
{
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < end) {
        std::unique_ptr<Sample> sample;
        std::uint32_t stream = 0, flags = 0;
        std::int64_t timestamp = 0;
        if (Failed(camera.reader->ReadSample(kFirstVideoStream, 0, &stream, &flags, &timestamp,
                                             &sample)))
            return nullptr;
        if (sample) return sample;
        std::this_thread::sleep_for(2ms);
    }
    return nullptr;
}

std::unique_ptr<MediaBuffer> BufferOf(Sample& sample)
{
    std::unique_ptr<MediaBuffer> buffer;
    EXPECT_TRUE(Succeeded(sample.GetBufferByIndex(0, &buffer)));
    return buffer;
}

// What a buffer shows while locked: where its bytes are and a digest of them.
struct Seen {
    const std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
    std::size_t digest = 0;
};

Seen Inspect(MediaBuffer& buffer)
{
    const BufferLock lock(buffer);
    EXPECT_TRUE(lock.locked());
    const std::string_view bytes(reinterpret_cast<const char*>(lock.data()), lock.length());
    return {lock.data(), lock.length(), std::hash<std::string_view>{}(bytes)};
}

struct LoopCase {
    const char* name;
    std::u16string link;
    std::int32_t width, height, fps;
    Guid subtype;
    friend void PrintTo(const LoopCase& c, std::ostream* os) { *os << c.name; }
};

class DemoLoopTest : public testing::TestWithParam<LoopCase> {};

// Every sample and buffer is held while more are read, so that a copy per
// sample would have an address of its own: the loop shows as the same bytes
// handed out again.
TEST_P(DemoLoopTest, FramesAreLentFromAShortLoopThatMoves)
{
    const LoopCase& c = GetParam();
    demo::DemoBackend backend;
    CameraCapture camera(backend);
    ASSERT_TRUE(camera.Open(c.link, c.width, c.height, c.fps));
    ASSERT_EQ(camera.subtype, c.subtype);

    struct Held {
        std::unique_ptr<Sample> sample;
        std::unique_ptr<MediaBuffer> buffer;
        Seen seen;
    };
    std::vector<Held> held;
    std::set<const std::uint8_t*> storage;
    std::size_t heldBytes = 0;
    bool cameRound = false;
    // Bounded so that a camera making every frame anew stops in time.
    while (!cameRound && held.size() < 64 && heldBytes < (256u << 20)) {
        Held next;
        next.sample = NextSample(camera);
        ASSERT_TRUE(next.sample);
        next.buffer = BufferOf(*next.sample);
        ASSERT_TRUE(next.buffer);
        next.seen = Inspect(*next.buffer);
        ASSERT_GT(next.seen.length, 0u);
        cameRound = !storage.insert(next.seen.data).second;
        heldBytes += next.seen.length;
        held.push_back(std::move(next));
    }
    ASSERT_TRUE(cameRound) << held.size() << " frames, each in storage of its own";
    std::printf("%s: %zu pictures in the loop, %.1f MB\n", c.name, storage.size(),
                storage.size() * held.front().seen.length / 1048576.0);
    EXPECT_GE(storage.size(), 2u) << "the picture moves";
    EXPECT_LE(storage.size() * held.front().seen.length, 96u << 20) << "the loop's memory";
    for (std::size_t i = 1; i < held.size(); ++i)
        EXPECT_NE(held[i].seen.digest, held[i - 1].seen.digest) << "frame " << i;
    // Lent is not rewritten: each sample still shows what it showed when read.
    for (std::size_t i = 0; i < held.size(); ++i) {
        const Seen again = Inspect(*BufferOf(*held[i].sample));
        EXPECT_EQ(again.digest, held[i].seen.digest) << "frame " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, DemoLoopTest,
    testing::Values(LoopCase{"Rgb32", u"demo://camera-1", 640, 480, 30, kSubtypeRgb32},
                    LoopCase{"MjpegWithoutHuffmanTables", u"demo://camera-2", 320, 240, 30,
                             kSubtypeMjpg},
                    LoopCase{"Rgb32Large", u"demo://camera-2", 3840, 2160, 2, kSubtypeRgb32}),
    [](const testing::TestParamInfo<LoopCase>& info) { return std::string(info.param.name); });

// The program may hold a sample while the camera switches modes or closes
// (the settings dialog opens another mode): what the sample shows is its own
// until it lets go. A 3840x2160 picture freed under it would be unmapped.
TEST(DemoFramesTest, HeldSampleStaysIntactAcrossModeChangeAndClose)
{
    demo::DemoBackend backend;
    CameraCapture camera(backend);
    ASSERT_TRUE(camera.Open(u"demo://camera-2", 3840, 2160, 2));
    std::unique_ptr<Sample> kept = NextSample(camera);
    ASSERT_TRUE(kept);
    const Seen before = Inspect(*BufferOf(*kept));

    ASSERT_TRUE(camera.Open(u"demo://camera-2", 640, 480, 30));
    ASSERT_TRUE(NextSample(camera));
    ASSERT_TRUE(NextSample(camera));
    camera.Close();

    const Seen after = Inspect(*BufferOf(*kept));
    EXPECT_EQ(after.length, before.length);
    EXPECT_EQ(after.digest, before.digest);
    kept.reset();
    EXPECT_EQ(backend.LiveObjects(), 0);
}

// The first camera's settings change its picture: the frames made before
// are not shown again, and a sample held from before keeps its picture.
TEST(DemoFramesTest, ChangedSettingsShowAtOnceAndLeaveHeldSamplesAlone)
{
    demo::DemoBackend backend;
    CameraCapture camera(backend);
    ASSERT_TRUE(camera.Open(u"demo://camera-1", 640, 480, 30));
    ASSERT_EQ(camera.subtype, kSubtypeRgb32);
    // The white bar's first pixel below the counter, as B, G, R, A.
    const std::size_t at = (480 * 2 / 5) * 640 * 4;
    const auto blue = [&](Sample& sample) {
        const auto buffer = BufferOf(sample);
        const BufferLock lock(*buffer);
        return lock.length() > at ? int{lock.data()[at]} : -1;
    };
    std::unique_ptr<Sample> kept = NextSample(camera);
    ASSERT_TRUE(kept);
    const Seen before = Inspect(*BufferOf(*kept));
    ASSERT_EQ(blue(*kept), 191);
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(NextSample(camera));  // a whole loop made

    const auto controls = camera.OpenControls();
    ASSERT_TRUE(controls);
    ASSERT_TRUE(Succeeded(controls->SetControl(1, 60)));  // brightness
    const std::unique_ptr<Sample> next = NextSample(camera);
    ASSERT_TRUE(next);
    EXPECT_EQ(blue(*next), 251);
    ASSERT_TRUE(Succeeded(controls->SetControl(1, 0)));
    for (int i = 0; i < 40; ++i) {
        const std::unique_ptr<Sample> plain = NextSample(camera);
        ASSERT_TRUE(plain);
        ASSERT_EQ(blue(*plain), 191) << "frame " << i;
    }
    EXPECT_EQ(Inspect(*BufferOf(*kept)).digest, before.digest);
}

}  // namespace
