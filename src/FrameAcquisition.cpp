#include "FrameAcquisition.h"

#include "CameraCapture.h"
#include "PixelConvert/FrameBitmap.h"

#include <vector>

using namespace capture;

namespace {

// The sample's bytes, copied while its first buffer is locked; empty when
// there are none.
std::vector<std::uint8_t> CopyFirstBuffer(Sample& sample)
{
    std::unique_ptr<MediaBuffer> buffer;
    if (Failed(sample.GetBufferByIndex(0, &buffer)) || !buffer) return {};
    const BufferLock lock(*buffer);
    if (!lock.locked() || lock.data() == nullptr || lock.length() == 0) return {};
    return std::vector<std::uint8_t>(lock.data(), lock.data() + lock.length());
}

}  // namespace

wxBitmap AcquireFrame(CameraCapture& camera)
{
    std::uint32_t actualStream = 0;
    std::uint32_t flags = 0;
    std::int64_t timestamp = 0;
    std::unique_ptr<Sample> sample;
    if (Failed(camera.reader->ReadSample(kFirstVideoStream, 0, &actualStream, &flags, &timestamp, &sample))) {
        return wxBitmap();
    }
    // This very sample already has the new format.
    if (flags & kStreamFlagCurrentMediaTypeChanged) camera.RefreshCurrentFormat();
    if ((flags & (kStreamFlagEndOfStream | kStreamFlagStreamTick)) || !sample) return wxBitmap();

    const std::vector<std::uint8_t> frame = CopyFirstBuffer(*sample);
    if (frame.empty()) return wxBitmap();
    // Converted after the buffer went back to the camera.
    return ConvertFrame(camera.subtype, frame.data(), frame.size(), static_cast<std::int32_t>(camera.width),
                        static_cast<std::int32_t>(camera.height), camera.stride);
}
