// One open capture device, shared by its media source, its readers and the
// samples they hand out, so that a sample released late finds the device shut
// down instead of a closed descriptor or an unmapped buffer. Every call holds
// the device's lock.
#pragma once

#include "BufferQueue.h"
#include "DeviceFile.h"
#include "FrameWatch.h"
#include "MediaTypes.h"
#include "NativeModes.h"
#include "ReadyFrames.h"
#include "capture/Capture.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace capture::v4l2 {

// A filled buffer lent to the caller until it is given back.
struct LentFrame {
    std::uint64_t generation = 0;  // which run of streaming it belongs to
    std::uint32_t index = 0;
    std::uint32_t bytesUsed = 0;
    std::int64_t timestamp = 0;  // capture time, 100 ns units on CLOCK_MONOTONIC
};

class CaptureDevice {
public:
    static constexpr std::uint32_t kBufferCount = 4;

    // Opens the node and checks that it is a streaming capture device.
    static HResult Open(const std::string& path, std::shared_ptr<CaptureDevice>* device);

    // Stops streaming, frees the buffers and closes the device; every later
    // call fails with kShutdown.
    HResult Shutdown();
    HResult Usable();

    // The modes, enumerated on first use and shared, not copied, per call.
    HResult Modes(std::shared_ptr<const std::vector<DeviceMode>>* modes);
    HResult Format(CurrentFormat* format);
    // Stops streaming first; kInvalidMediaType when the driver picks another
    // size or format than asked.
    HResult SetMode(const DeviceMode& mode);

    // Starts streaming when needed and lends out the newest frame that is
    // ready, without waiting; older ready frames go back to the driver. No
    // frame ready gives kOk and nothing (a stream tick), also when the device
    // has stopped delivering. A stream that lost a buffer (a failed QBUF)
    // starts afresh here, which ends the frames lent from its old run; a
    // stream that cannot start fails with the failing step's code, and the
    // next read tries again.
    HResult ReadNewest(std::optional<LentFrame>* frame);

    HResult Access(const LentFrame& frame, std::uint8_t** data, std::uint32_t* capacity);
    void GiveBack(const LentFrame& frame);

    // One ioctl that needs nothing of the device but its descriptor (the
    // controls), under the lock and the same shutdown and unplug rules as the
    // calls above, except that ENXIO fails only this call (some capture cards
    // answer it for one control) and not the device. error (optional) receives the driver's own error number,
    // 0 when the call was not made, for callers to whom one is an answer
    // (EINVAL past the last control).
    HResult Ioctl(unsigned long request, void* argument, int* error = nullptr);

    // Calls ready on a thread of its own when a read would find a frame (or
    // an error), once per read (see FrameWatch); null stops it, and no call
    // runs once this returns. False when it cannot.
    bool WatchFrames(std::function<void()> ready);
    // A read is done: the watch looks again.
    void WatchAgain();

private:
    explicit CaptureDevice(std::unique_ptr<DeviceFile> file) : file_(std::move(file)) {}

    HResult UsableLocked() const;
    // Maps error once; an unplugged device stays failed.
    HResult Fail(int error);
    void StopStreaming();
    int StartStreaming();
    bool IsLent(const LentFrame& frame) const;
    int ReadInterval(Interval* interval) const;

    std::mutex mutex_;
    std::unique_ptr<DeviceFile> file_;
    std::unique_ptr<BufferQueue> queue_;  // destroyed before the file it streams from
    std::unique_ptr<FrameWatch> watch_;   // likewise: it waits on the file
    std::vector<bool> lent_;
    std::uint64_t generation_ = 0;
    std::shared_ptr<const std::vector<DeviceMode>> modes_;
    bool shutdown_ = false;
    // A buffer went neither back to the driver nor to a caller: this run of
    // streaming has lost it, and the next read starts a new one.
    bool restartDue_ = false;
    DamagedRun damaged_;
    int lostError_ = 0;
};

}  // namespace capture::v4l2
