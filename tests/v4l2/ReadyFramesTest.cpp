#include "ReadyFrames.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <vector>

using namespace capture::v4l2;

namespace {

constexpr std::uint32_t kCount = 4;

// What one Dequeue gives: a filled buffer, or an error number.
struct Ready {
    std::uint32_t index = 0;
    std::uint32_t flags = 0;
    int error = 0;
};

// A driver playing a script: every Dequeue takes the next entry, EAGAIN once
// the script ends; endless, it fills one buffer after another and runs dry
// only after far more dequeues than a read may make. The first Queue fails
// with queueError.
class ScriptedBuffers final : public ReadyBuffers {
public:
    explicit ScriptedBuffers(std::vector<Ready> script, int queueError = 0)
        : script_(std::move(script)), queueError_(queueError)
    {
    }
    static ScriptedBuffers Endless()
    {
        ScriptedBuffers buffers({});
        buffers.endless_ = true;
        return buffers;
    }

    int Dequeue(v4l2_buffer* buffer) const override
    {
        *buffer = {};
        const std::size_t n = dequeues_++;
        if (endless_ && n < 1000) {
            buffer->index = static_cast<std::uint32_t>(n % kCount);
            return 0;
        }
        if (endless_ || n >= script_.size()) return EAGAIN;
        buffer->index = script_[n].index;
        buffer->flags = script_[n].flags;
        return script_[n].error;
    }
    int Queue(std::uint32_t index) const override
    {
        queued_.push_back(index);
        return queued_.size() == 1 ? queueError_ : 0;
    }
    std::uint32_t Count() const override { return kCount; }

    std::size_t Dequeues() const { return dequeues_; }
    const std::vector<std::uint32_t>& Queued() const { return queued_; }

private:
    std::vector<Ready> script_;
    int queueError_ = 0;
    bool endless_ = false;
    mutable std::size_t dequeues_ = 0;
    mutable std::vector<std::uint32_t> queued_;
};

struct DrainCase {
    const char* name;
    std::vector<Ready> ready;
    int queueError;
    std::optional<std::uint32_t> newest;
    std::vector<std::uint32_t> queued;  // every buffer offered back, refused or not
    int error;
    bool broken;
};

const Ready kDamaged{1, V4L2_BUF_FLAG_ERROR, 0};

TEST(ReadyFrames, KeepsTheNewestFrameAndSaysWhenTheRunLostABuffer)
{
    const DrainCase cases[] = {
        {"nothing ready", {}, 0, std::nullopt, {}, 0, false},
        {"older and damaged go back", {{0}, kDamaged, {2}, {3}}, 0, 3u, {1, 0, 2}, 0, false},
        {"an older buffer refused", {{0}, {1}, {2}}, EINVAL, 1u, {0}, 0, true},
        {"a damaged buffer refused", {kDamaged}, EIO, std::nullopt, {1}, 0, true},
        {"an index the stream does not have", {{0}, {kCount}, {1}}, 0, 0u, {}, 0, true},
        {"the device gone while giving back", {{0}, {1}}, ENODEV, 1u, {0}, ENODEV, false},
        {"a failed dequeue", {{0}, {0, 0, EIO}}, 0, 0u, {}, EIO, false},
    };
    for (const DrainCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ScriptedBuffers buffers(c.ready, c.queueError);
        const Drained drained = DrainReady(buffers);
        EXPECT_EQ(drained.newest ? std::optional(drained.newest->index) : std::nullopt, c.newest);
        EXPECT_EQ(buffers.Queued(), c.queued);
        EXPECT_EQ(drained.error, c.error);
        EXPECT_EQ(drained.broken, c.broken);
    }
}

// A stream whose every frame comes back damaged fails its reads, so that it
// is told; a damaged frame now and then, between good ones, stays silent.
TEST(ReadyFrames, OnlyARunOfDamagedFramesFailsTheRead)
{
    const ScriptedBuffers buffers({kDamaged, {2}, kDamaged, kDamaged});
    const Drained drained = DrainReady(buffers);
    EXPECT_EQ(drained.damaged, 3u);
    ASSERT_TRUE(drained.newest);

    const auto pass = [](std::uint32_t damaged, bool good) {
        Drained d;
        d.damaged = damaged;
        if (good) d.newest = v4l2_buffer{};
        return d;
    };
    DamagedRun run;
    EXPECT_FALSE(run.Failing(pass(3, false)));
    EXPECT_FALSE(run.Failing(pass(4, false)));
    EXPECT_TRUE(run.Failing(pass(1, false))) << "eight in a row";
    EXPECT_TRUE(run.Failing(pass(0, false))) << "failing until a good frame";
    EXPECT_FALSE(run.Failing(pass(2, true)));
    for (int read = 0; read < 20; ++read) {
        EXPECT_FALSE(run.Failing(pass(3, read % 2 == 1))) << "good frames between";
    }
}

TEST(ReadyFrames, DriverThatNeverRunsDryCannotHoldTheRead)
{
    const ScriptedBuffers buffers = ScriptedBuffers::Endless();
    const Drained drained = DrainReady(buffers);
    std::printf("dequeued %zu buffers of %u in one pass\n", buffers.Dequeues(), kCount);
    EXPECT_LE(buffers.Dequeues(), 8 * kCount);
    ASSERT_TRUE(drained.newest.has_value());
    EXPECT_FALSE(drained.broken);
    // Every buffer but the one kept went back.
    EXPECT_EQ(buffers.Queued().size() + 1, buffers.Dequeues());
}

// The driver's time stamp is the capture time only where it is on the
// monotonic clock; otherwise the time the read took the frame stands in.
TEST(ReadyFrames, CaptureTimeIsOnTheMonotonicClock)
{
    constexpr std::int64_t kDequeued = 987'654'321'000;
    struct StampCase {
        const char* name;
        std::uint32_t flags;
        std::int64_t expected;
    };
    const StampCase cases[] = {
        {"monotonic", V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC, 12'000'004'560},
        {"monotonic, end of frame",
         V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC | V4L2_BUF_FLAG_TSTAMP_SRC_EOF, 12'000'004'560},
        {"monotonic, start of exposure",
         V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC | V4L2_BUF_FLAG_TSTAMP_SRC_SOE | V4L2_BUF_FLAG_DONE,
         12'000'004'560},
        {"unknown clock", V4L2_BUF_FLAG_TIMESTAMP_UNKNOWN, kDequeued},
        {"copied from elsewhere", V4L2_BUF_FLAG_TIMESTAMP_COPY, kDequeued},
    };
    for (const StampCase& c : cases) {
        SCOPED_TRACE(c.name);
        v4l2_buffer buffer{};
        buffer.flags = c.flags;
        buffer.timestamp.tv_sec = 1200;
        buffer.timestamp.tv_usec = 456;
        EXPECT_EQ(CaptureTime(buffer, kDequeued), c.expected);
    }
}

}  // namespace
