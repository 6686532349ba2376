#include "FrameAcquisition.h"

#include "CameraCapture.h"
#include "PixelConvert/FrameBitmap.h"
#include "SubtypeFormat.h"

#include <algorithm>
#include <vector>

using namespace capture;

bool CopyFirstBuffer(Sample& sample, std::vector<std::uint8_t>& frame, HResult& failure)
{
    std::unique_ptr<MediaBuffer> buffer;
    if (const HResult got = sample.GetBufferByIndex(0, &buffer); Failed(got) || !buffer) {
        failure = got;
        return false;
    }
    const BufferLock lock(*buffer);
    if (!lock.locked()) failure = lock.result();
    if (!lock.locked() || lock.data() == nullptr || lock.length() == 0) return false;
    // Grown, never shrunk: a frame of the same size reuses the same pages. A
    // motion-JPEG frame's length changes from frame to frame, so the buffer
    // grows to twice what it held, not to the one byte more of each new
    // longest frame.
    if (frame.capacity() < lock.length())
        frame.reserve(std::max<std::size_t>(lock.length(), 2 * frame.capacity()));
    frame.assign(lock.data(), lock.data() + lock.length());
    return true;
}

wxBitmap AcquireFrame(CameraCapture& camera, const pixelconvert::ReducedSizeFilter& accept,
                      FrameFailure* failure, std::int64_t* captureTime)
{
    FrameFailure ignored;
    FrameFailure& outcome = failure != nullptr ? *failure : ignored;
    outcome = {};
    HResult& failed = outcome.code;
    std::uint32_t actualStream = 0;
    std::uint32_t flags = 0;
    std::int64_t timestamp = 0;
    std::unique_ptr<Sample> sample;
    const HResult read =
        camera.reader->ReadSample(kFirstVideoStream, 0, &actualStream, &flags, &timestamp, &sample);
    if (Failed(read)) {
        // A camera that went away or broke leaves its reason behind; the
        // caller decides from the code whether it is gone.
        outcome = {read, true};
        camera.lastError = camera.Error(u"Reading a frame from the camera", read);
        return wxBitmap();
    }
    if (captureTime != nullptr) *captureTime = timestamp;
    // This very sample already has the new format. A format that is not
    // fully known (an earlier read of it failed) is read again, or no frame
    // would ever be shown again.
    const bool formatKnown = camera.width > 0 && camera.height > 0 && camera.subtype != kGuidNull;
    if ((flags & kStreamFlagCurrentMediaTypeChanged) || !formatKnown) camera.RefreshCurrentFormat();
    if ((flags & (kStreamFlagEndOfStream | kStreamFlagStreamTick)) || !sample) return wxBitmap();

    static std::vector<std::uint8_t> frame;
    if (!CopyFirstBuffer(*sample, frame, failed)) {
        outcome.unshown = !IsDeviceGone(failed);
        return wxBitmap();
    }
    // Converted after the buffer went back to the camera.
    wxBitmap picture =
        ConvertFrame(FormatOfSubtype(camera.subtype), frame.data(), frame.size(),
                     static_cast<std::int32_t>(camera.width),
                     static_cast<std::int32_t>(camera.height), camera.stride, accept);
    outcome.unshown = !picture.IsOk();
    return picture;
}
