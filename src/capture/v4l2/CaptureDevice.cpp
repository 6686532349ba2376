/*
 * Wraps one open capture node behind a single mutex. Every public call takes the lock and checks
 * UsableLocked first, and failures pass through Fail, which records device-lost errors for good
 * and stops streaming. Streaming starts lazily in ReadNewest, which drains the ready buffers and
 * lends out the newest one. Lent buffers are tracked in lent_ by index under a generation_ number,
 * so Access and GiveBack accept only frames from the current run. StopStreaming drops the queue
 * and every loan, and restartDue_ defers a restart to the next read.
 */
#include "CaptureDevice.h"

#include "DeviceNodes.h"
#include "ResultCodes.h"

#include <linux/videodev2.h>

#include <cerrno>

namespace capture::v4l2 {

namespace {

using Guard = std::lock_guard<std::mutex>;

}  // namespace

HResult CaptureDevice::Open(const std::string& path, std::shared_ptr<CaptureDevice>* device)
{
    device->reset();
    std::unique_ptr<DeviceFile> file;
    if (int error = DeviceFile::Open(path, &file); error != 0) return ResultOfErrno(error);
    v4l2_capability capability{};
    if (int error = file->Ioctl(VIDIOC_QUERYCAP, &capability); error != 0) {
        return ResultOfErrno(error);
    }
    if (!IsStreamingCapture(NodeCapabilities(capability))) return kInvalidArg;
    device->reset(new CaptureDevice(std::move(file)));
    return kOk;
}

HResult CaptureDevice::Shutdown()
{
    // shutdown_ is set first so every later call sees kShutdown. The queue and the watch use the
    // file, so they are released before file_.
    Guard guard(mutex_);
    shutdown_ = true;
    StopStreaming();
    watch_.reset();
    file_.reset();
    modes_.reset();
    return kOk;
}

HResult CaptureDevice::Usable()
{
    Guard guard(mutex_);
    return UsableLocked();
}

bool CaptureDevice::WatchFrames(std::function<void()> ready)
{
    Guard guard(mutex_);
    // The old watch is dropped before the checks, so a null callback or an unusable device leaves
    // no watch at all.
    watch_.reset();
    if (!ready || Failed(UsableLocked())) return false;
    watch_ = FrameWatch::Start(file_->Descriptor(), std::move(ready));
    // If streaming already runs, the new watch is told here; otherwise StartStreaming tells it.
    if (watch_ && queue_) watch_->Running();
    return watch_ != nullptr;
}

void CaptureDevice::WatchAgain()
{
    Guard guard(mutex_);
    if (watch_) watch_->Rearm();
}

HResult CaptureDevice::UsableLocked() const
{
    if (shutdown_) return kShutdown;
    // lostError_ is set only by Fail and never cleared, so a lost device fails every call until it
    // is shut down.
    if (lostError_ != 0) return ResultOfErrno(lostError_);
    return kOk;
}

HResult CaptureDevice::Fail(int error)
{
    if (IsLost(error)) {
        lostError_ = error;
        StopStreaming();
    }
    return ResultOfErrno(error);
}

HResult CaptureDevice::Modes(std::shared_ptr<const std::vector<DeviceMode>>* modes)
{
    Guard guard(mutex_);
    if (HResult hr = UsableLocked(); Failed(hr)) return hr;
    // modes_ stays null after a failed enumeration, so the next call enumerates again.
    if (!modes_) {
        auto listed = std::make_shared<std::vector<DeviceMode>>();
        if (int error = EnumerateModes(*file_, listed.get()); error != 0) return Fail(error);
        modes_ = std::move(listed);
    }
    *modes = modes_;
    return kOk;
}

int CaptureDevice::ReadInterval(Interval* interval) const
{
    *interval = {};
    v4l2_streamparm parameters{};
    parameters.type = kCaptureType;
    const int error = file_->Ioctl(VIDIOC_G_PARM, &parameters);
    // A driver without frame intervals just has no rate to report.
    if (error == ENOTTY || error == EINVAL) return 0;
    if (error != 0) return error;
    const v4l2_captureparm& capture = parameters.parm.capture;
    // Without TIMEPERFRAME the interval stays zeroed, the same as for a driver with no G_PARM.
    if ((capture.capability & V4L2_CAP_TIMEPERFRAME) != 0) {
        *interval = {capture.timeperframe.numerator, capture.timeperframe.denominator};
    }
    return 0;
}

HResult CaptureDevice::Format(CurrentFormat* format)
{
    Guard guard(mutex_);
    if (HResult hr = UsableLocked(); Failed(hr)) return hr;
    v4l2_format current{};
    current.type = kCaptureType;
    if (int error = file_->Ioctl(VIDIOC_G_FMT, &current); error != 0) return Fail(error);
    Interval interval;
    if (int error = ReadInterval(&interval); error != 0) return Fail(error);
    format->pixelFormat = current.fmt.pix.pixelformat;
    format->size = {current.fmt.pix.width, current.fmt.pix.height};
    format->bytesPerLine = current.fmt.pix.bytesperline;
    format->interval = interval;
    return kOk;
}

HResult CaptureDevice::SetMode(const DeviceMode& mode)
{
    Guard guard(mutex_);
    if (HResult hr = UsableLocked(); Failed(hr)) return hr;
    // The driver refuses a new format while its buffers exist.
    StopStreaming();

    v4l2_format format{};
    format.type = kCaptureType;
    format.fmt.pix.width = mode.size.width;
    format.fmt.pix.height = mode.size.height;
    format.fmt.pix.pixelformat = mode.pixelFormat;
    format.fmt.pix.field = V4L2_FIELD_ANY;
    if (int error = file_->Ioctl(VIDIOC_S_FMT, &format); error != 0) return Fail(error);
    // S_FMT writes back the format the driver chose. For example, asking for 1920x1080 and being
    // given 1280x720 returns kInvalidMediaType.
    if (format.fmt.pix.pixelformat != mode.pixelFormat || format.fmt.pix.width != mode.size.width ||
        format.fmt.pix.height != mode.size.height) {
        return kInvalidMediaType;
    }

    // Only a mode with a nonzero rate sets the interval; otherwise the driver keeps its current
    // one.
    if (RateOfInterval(mode.interval) != 0) {
        v4l2_streamparm parameters{};
        parameters.type = kCaptureType;
        parameters.parm.capture.timeperframe = {mode.interval.numerator, mode.interval.denominator};
        const int error = file_->Ioctl(VIDIOC_S_PARM, &parameters);
        // Drivers without S_PARM run at their one rate.
        if (error != 0 && error != ENOTTY && error != EINVAL) return Fail(error);
    }
    return kOk;
}

void CaptureDevice::StopStreaming()
{
    // The watch is told before the buffers go. Clearing lent_ makes IsLent reject every frame lent
    // from this run.
    if (watch_) watch_->Stopping();
    queue_.reset();
    lent_.clear();
    restartDue_ = false;
}

int CaptureDevice::StartStreaming()
{
    if (int error = BufferQueue::Start(*file_, kBufferCount, &queue_); error != 0) return error;
    // All buffers start unlent. The generation bump keeps frames from an earlier run invalid even
    // where their indices repeat.
    lent_.assign(queue_->Count(), false);
    ++generation_;
    damaged_.Reset();
    if (watch_) watch_->Running();
    return 0;
}

HResult CaptureDevice::ReadNewest(std::optional<LentFrame>* frame)
{
    frame->reset();
    Guard guard(mutex_);
    if (HResult hr = UsableLocked(); Failed(hr)) return hr;
    // A restart flagged by an earlier read or by GiveBack happens here, before the new stream
    // starts.
    if (restartDue_) StopStreaming();
    if (!queue_) {
        if (int error = StartStreaming(); error != 0) return Fail(error);
    }

    // Never waits: the caller is the window's frame timer, and a frame that
    // is not there yet is read at its next tick.
    const Drained drained = DrainReady(*queue_);
    if (drained.error != 0) {
        // A fatal streaming error: the next read starts the stream afresh.
        const HResult hr = Fail(drained.error);
        StopStreaming();
        return hr;
    }
    // The frame in hand is still good; the run ends at the next read.
    if (drained.broken) restartDue_ = true;
    // The stream runs on: a good frame ends the failing.
    if (damaged_.Failing(drained)) return kDamagedFrames;
    if (!drained.newest) return kOk;
    const v4l2_buffer& newest = *drained.newest;
    // The buffer now stays away from the driver until GiveBack queues it again.
    lent_[newest.index] = true;
    *frame = LentFrame{generation_, newest.index, newest.bytesused,
                       CaptureTime(newest, CaptureClockTime(std::chrono::steady_clock::now()))};
    return kOk;
}

bool CaptureDevice::IsLent(const LentFrame& frame) const
{
    // For example, a frame with index 2 from generation 3 fails after a restart to generation 4,
    // even if lent_[2] is true again.
    return queue_ && frame.generation == generation_ && frame.index < lent_.size() &&
           lent_[frame.index];
}

HResult CaptureDevice::Access(const LentFrame& frame, std::uint8_t** data, std::uint32_t* capacity)
{
    Guard guard(mutex_);
    if (HResult hr = UsableLocked(); Failed(hr)) return hr;
    // Streaming was restarted since: the buffer holds another frame now.
    if (!IsLent(frame)) return kInvalidRequest;
    const Mapping& mapping = queue_->BufferMapping(frame.index);
    *data = mapping.Data();
    *capacity = static_cast<std::uint32_t>(mapping.Length());
    return kOk;
}

void CaptureDevice::GiveBack(const LentFrame& frame)
{
    Guard guard(mutex_);
    // After shutdown or loss, or for a frame from an older run, the call does nothing.
    if (Failed(UsableLocked()) || !IsLent(frame)) return;
    lent_[frame.index] = false;
    // A failed QBUF leaves the buffer held by no one. Unless the device is gone, the next read
    // restarts the stream to get it back.
    if (int error = queue_->Queue(frame.index); error != 0) {
        if (!IsLost(error)) restartDue_ = true;
        Fail(error);
    }
}

HResult CaptureDevice::Ioctl(unsigned long request, void* argument, int* error)
{
    // Zeroed before the lock, so a call refused for shutdown or loss reports 0, meaning it was not
    // made.
    if (error != nullptr) *error = 0;
    Guard guard(mutex_);
    if (HResult hr = UsableLocked(); Failed(hr)) return hr;
    const int result = file_->Ioctl(request, argument);
    if (error != nullptr) *error = result;
    if (result == 0) return kOk;
    // Only ENODEV says the device is gone. Some capture cards answer ENXIO for
    // one control: that control fails, plainly, and the stream goes on.
    if (result == ENXIO) return kFail;
    return Fail(result);
}

}  // namespace capture::v4l2
