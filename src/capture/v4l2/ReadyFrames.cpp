#include "ReadyFrames.h"

#include <cerrno>

namespace capture::v4l2 {

namespace {

// Enough for every buffer to have been filled again a few times while the
// read went on; more means frames come faster than a read can take them.
constexpr std::uint32_t kRoundsPerBuffer = 4;

}  // namespace

bool IsLost(int error)
{
    return error == ENODEV || error == ENXIO;
}

Drained DrainReady(const ReadyBuffers& buffers)
{
    Drained drained;
    const std::uint32_t rounds = kRoundsPerBuffer * buffers.Count();
    for (std::uint32_t round = 0; round < rounds; ++round) {
        v4l2_buffer buffer;
        const int error = buffers.Dequeue(&buffer);
        if (error == EAGAIN) break;
        if (error != 0) {
            drained.error = error;
            break;
        }
        if (buffer.index >= buffers.Count()) {
            drained.broken = true;
            break;
        }
        // Older and damaged frames go straight back to the driver.
        std::uint32_t back = buffer.index;
        if ((buffer.flags & V4L2_BUF_FLAG_ERROR) != 0) {
            ++drained.damaged;
        } else {
            const std::optional<v4l2_buffer> older = drained.newest;
            drained.newest = buffer;
            if (!older) continue;
            back = older->index;
        }
        if (const int requeue = buffers.Queue(back); requeue != 0) {
            if (IsLost(requeue)) {
                drained.error = requeue;
            } else {
                drained.broken = true;
            }
            break;
        }
    }
    return drained;
}

bool DamagedRun::Failing(const Drained& drained)
{
    if (drained.newest) {
        run_ = 0;
        return false;
    }
    run_ += drained.damaged;
    return run_ >= kFailAfter;
}

std::int64_t CaptureTime(const v4l2_buffer& buffer, std::int64_t dequeued)
{
    if ((buffer.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) != V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC) {
        return dequeued;
    }
    return static_cast<std::int64_t>(buffer.timestamp.tv_sec) * 10'000'000 +
           static_cast<std::int64_t>(buffer.timestamp.tv_usec) * 10;
}

}  // namespace capture::v4l2
