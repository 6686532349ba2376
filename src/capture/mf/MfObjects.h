// The layer's media source, source reader, sample and buffer over the Media
// Foundation objects they hold.
#pragma once

#include "windows/ComPtr.h"
#include "MfReadCallback.h"
#include "capture/Capture.h"

#include <mfidl.h>
#include <mfobjects.h>
#include <mfreadwrite.h>

namespace capture::mf {

using com::ComPtr;

class MfSource : public MediaSource {
public:
    explicit MfSource(ComPtr<IMFMediaSource> native) : native_(std::move(native)) {}
    HResult Shutdown() override;
    HResult GetControls(std::unique_ptr<CameraControls>* controls) override;
    IMFMediaSource* Get() const { return native_.Get(); }

private:
    ComPtr<IMFMediaSource> native_;
};

class MfBuffer : public MediaBuffer {
public:
    explicit MfBuffer(ComPtr<IMFMediaBuffer> native) : native_(std::move(native)) {}
    HResult Lock(std::uint8_t** data, std::uint32_t* maxLength,
                 std::uint32_t* currentLength) override;
    HResult Unlock() override;

private:
    ComPtr<IMFMediaBuffer> native_;
};

class MfSample : public Sample {
public:
    explicit MfSample(ComPtr<IMFSample> native) : native_(std::move(native)) {}
    HResult GetBufferByIndex(std::uint32_t index, std::unique_ptr<MediaBuffer>* buffer) override;

private:
    ComPtr<IMFSample> native_;
};

// Over a source reader in asynchronous mode (see MfReadCallback): a read
// takes what the callback kept and never waits.
class MfReader : public SourceReader {
public:
    MfReader(ComPtr<IMFSourceReader> native, ComPtr<MfReadCallback> callback);
    ~MfReader() override;
    MfReader(const MfReader&) = delete;
    MfReader& operator=(const MfReader&) = delete;
    HResult GetNativeMediaType(std::uint32_t stream, std::uint32_t index,
                               std::unique_ptr<MediaType>* type) override;
    HResult SetCurrentMediaType(std::uint32_t stream, MediaType* type) override;
    HResult GetCurrentMediaType(std::uint32_t stream, std::unique_ptr<MediaType>* type) override;
    HResult ReadSample(std::uint32_t stream, std::uint32_t controlFlags,
                       std::uint32_t* actualStream, std::uint32_t* streamFlags,
                       std::int64_t* timestamp, std::unique_ptr<Sample>* sample) override;
    // Told on Media Foundation's thread as each frame comes.
    bool TellFramesReady(std::function<void()> ready) override;

private:
    ComPtr<IMFSourceReader> native_;
    ComPtr<MfReadCallback> callback_;
};

}  // namespace capture::mf
