// The copy of a sample's buffer that the frame timer keeps from tick to tick.
#include "FakeCamera.h"
#include "FrameAcquisition.h"

#include <gtest/gtest.h>

using namespace capture;
using capture::fake::FakeBackend;
using capture::fake::Frame;
using capture::fake::VideoType;

namespace {

class CopyFirstBufferTest : public testing::Test {
protected:
    void SetUp() override
    {
        backend.AddDevice(MakeDevice(u"Cam", u"link-1", {VideoType(kSubtypeMjpg, 640, 480)}));
        camera = std::make_unique<CameraCapture>(backend);
        AttachDevice(backend, *camera, u"link-1");
    }

    // The next sample of the script.
    std::unique_ptr<Sample> Read()
    {
        std::uint32_t flags = 0;
        std::unique_ptr<Sample> sample;
        EXPECT_EQ(
            camera->reader->ReadSample(kFirstVideoStream, 0, nullptr, &flags, nullptr, &sample),
            kOk);
        return sample;
    }

    FakeBackend backend;
    std::unique_ptr<CameraCapture> camera;
};

// Motion-JPEG frames differ in length: each new longest one (here every
// frame, a byte longer than the one before) must not bring a new buffer,
// whose pages are then faulted in again.
TEST_F(CopyFirstBufferTest, FramesGrowingByAByteKeepTheirBuffer)
{
    constexpr int kFrames = 64;
    constexpr std::size_t kFirst = 100000;
    for (int i = 0; i < kFrames; ++i) {
        Frame frame;
        frame.buffers = {std::vector<std::uint8_t>(kFirst + i, static_cast<std::uint8_t>(i))};
        backend.device(0).frames.push_back(std::move(frame));
    }
    std::vector<std::uint8_t> copy;
    int moves = 0;
    const std::uint8_t* before = nullptr;
    for (int i = 0; i < kFrames; ++i) {
        const std::unique_ptr<Sample> sample = Read();
        ASSERT_NE(sample, nullptr);
        HResult failure = kOk;
        ASSERT_TRUE(CopyFirstBuffer(*sample, copy, failure));
        EXPECT_EQ(failure, kOk);
        ASSERT_EQ(copy.size(), kFirst + i);
        EXPECT_EQ(copy.front(), i);
        EXPECT_EQ(copy.back(), i);
        if (i > 0 && copy.data() != before) ++moves;
        before = copy.data();
    }
    // Grown once at most, not at every frame.
    EXPECT_LE(moves, 1);
}

}  // namespace
