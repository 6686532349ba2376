// One read's pass over the buffers the driver has filled: the newest good
// frame is kept, every other buffer goes straight back to the driver.
#pragma once

#include <linux/videodev2.h>

#include <cstdint>
#include <optional>

namespace capture::v4l2 {

// Errors after which the device is gone for good.
bool IsLost(int error);

// The driver's side of a running stream, as the pass needs it.
class ReadyBuffers {
public:
    virtual ~ReadyBuffers() = default;
    // EAGAIN when no filled buffer is waiting.
    virtual int Dequeue(v4l2_buffer* buffer) const = 0;
    virtual int Queue(std::uint32_t index) const = 0;
    virtual std::uint32_t Count() const = 0;
};

struct Drained {
    std::optional<v4l2_buffer> newest;  // dequeued and not given back
    // A failed dequeue, or the device gone while giving a buffer back: the
    // run of streaming is over.
    int error = 0;
    // A buffer did not go back, or the driver named one the stream does not
    // have: the run goes on, but only a new run has all its buffers again.
    bool broken = false;
    // Buffers the driver flagged as damaged (given back at once).
    std::uint32_t damaged = 0;
};

// Damaged frames since the last good one, read after read: a stream whose
// every frame comes back damaged fails its reads (kDamagedFrames), so that
// it is told; a damaged frame now and then does not.
class DamagedRun {
public:
    static constexpr std::uint32_t kFailAfter = 8;
    // After a drain: true when the read fails.
    bool Failing(const Drained& drained);
    void Reset() { run_ = 0; }

private:
    std::uint32_t run_ = 0;
};

// Never waits (the node is non-blocking) and dequeues at most a few times the
// buffer count, so a driver that never runs dry cannot hold the read.
Drained DrainReady(const ReadyBuffers& buffers);

// The frame's capture time in 100 ns units on CLOCK_MONOTONIC: the driver's
// time stamp where the driver takes it on that clock, otherwise (copied from
// elsewhere, or a clock it does not name) dequeued, when the read took it.
std::int64_t CaptureTime(const v4l2_buffer& buffer, std::int64_t dequeued);

}  // namespace capture::v4l2
