/*
 * These wrappers forward the layer's calls to the Media Foundation objects they hold. Each
 * returned COM object is wrapped in a new layer object that the caller owns. The reader is the
 * exception: a read never blocks, because ReadSample takes whatever answer the shared
 * MfReadCallback kept in its slot. It sends a native read only when the slot asks for one. The
 * reader attaches to the callback in its constructor and detaches in its destructor.
 */
#include "MfObjects.h"

#include "MfAttributes.h"
#include "MfControls.h"

namespace capture::mf {

HResult MfSource::Shutdown()
{
    return native_->Shutdown();
}

HResult MfSource::GetControls(std::unique_ptr<CameraControls>* controls)
{
    return CreateCameraControls(native_.Get(), controls);
}

HResult MfBuffer::Lock(std::uint8_t** data, std::uint32_t* maxLength, std::uint32_t* currentLength)
{
    // Only data is required; either length pointer may be null.
    if (data == nullptr) return kNullPointer;
    BYTE* bytes = nullptr;
    DWORD max = 0;
    DWORD current = 0;
    const HRESULT hr = native_->Lock(&bytes, &max, &current);
    // Outputs are written only on success, so on failure the caller's variables keep what they
    // held.
    if (SUCCEEDED(hr)) {
        *data = bytes;
        if (maxLength != nullptr) *maxLength = max;
        if (currentLength != nullptr) *currentLength = current;
    }
    return hr;
}

HResult MfBuffer::Unlock()
{
    return native_->Unlock();
}

HResult MfSample::GetBufferByIndex(std::uint32_t index, std::unique_ptr<MediaBuffer>* buffer)
{
    if (buffer == nullptr) return kNullPointer;
    // The caller's pointer is cleared first, so a failed call never leaves an earlier buffer in
    // place.
    buffer->reset();
    ComPtr<IMFMediaBuffer> native;
    const HRESULT hr = native_->GetBufferByIndex(index, native.Put());
    if (native) *buffer = std::make_unique<MfBuffer>(std::move(native));
    return hr;
}

MfReader::MfReader(ComPtr<IMFSourceReader> native, ComPtr<MfReadCallback> callback)
    : native_(std::move(native)), callback_(std::move(callback))
{
    // The callback needs the native reader so that, on Media Foundation's thread, it can ask for
    // the next frame itself.
    callback_->Attach(native_.Get());
}

MfReader::~MfReader()
{
    // Answers still on their way find no reader to ask and nobody to tell.
    callback_->Attach(nullptr);
}

HResult MfReader::GetNativeMediaType(std::uint32_t stream, std::uint32_t index,
                                     std::unique_ptr<MediaType>* type)
{
    if (type == nullptr) return kNullPointer;
    type->reset();
    ComPtr<IMFMediaType> native;
    const HRESULT hr = native_->GetNativeMediaType(stream, index, native.Put());
    if (native) *type = std::make_unique<MfMediaType>(std::move(native));
    return hr;
}

HResult MfReader::SetCurrentMediaType(std::uint32_t stream, MediaType* type)
{
    auto* ours = dynamic_cast<MfMediaType*>(type);
    // A null type goes through to Media Foundation as null. A type that is not an MfMediaType
    // cannot be unwrapped and gets kInvalidArg.
    if (type != nullptr && ours == nullptr) return kInvalidArg;
    return native_->SetCurrentMediaType(stream, nullptr, ours != nullptr ? ours->Get() : nullptr);
}

HResult MfReader::GetCurrentMediaType(std::uint32_t stream, std::unique_ptr<MediaType>* type)
{
    if (type == nullptr) return kNullPointer;
    type->reset();
    ComPtr<IMFMediaType> native;
    const HRESULT hr = native_->GetCurrentMediaType(stream, native.Put());
    if (native) *type = std::make_unique<MfMediaType>(std::move(native));
    return hr;
}

HResult MfReader::ReadSample(std::uint32_t stream, std::uint32_t /*controlFlags*/,
                             std::uint32_t* actualStream, std::uint32_t* streamFlags,
                             std::int64_t* timestamp, std::unique_ptr<Sample>* sample)
{
    if (sample != nullptr) sample->reset();
    bool ask = false;
    // This takes the kept answer without waiting. ask comes back true when the slot wants a native
    // read sent now.
    auto answer = callback_->slot().Take(&ask);
    if (ask) {
        const HRESULT sent = native_->ReadSample(stream, 0, nullptr, nullptr, nullptr, nullptr);
        if (FAILED(sent)) {
            // The slot is told the read never left, so a later call can ask again. A send error
            // replaces a successful answer's result but never hides an earlier failure.
            callback_->slot().NotSent();
            if (Succeeded(answer.result)) answer.result = sent;
        }
    }
    // The actual stream is always reported as 0, whichever stream was asked for. controlFlags is
    // not used.
    if (actualStream != nullptr) *actualStream = 0;
    if (streamFlags != nullptr) *streamFlags = answer.flags;
    if (timestamp != nullptr) *timestamp = answer.timestamp;
    if (answer.sample && sample != nullptr)
        *sample = std::make_unique<MfSample>(std::move(answer.sample));
    return answer.result;
}

bool MfReader::TellFramesReady(std::function<void()> ready)
{
    callback_->TellFramesReady(std::move(ready));
    // Always true: the callback can always take the function.
    return true;
}

}  // namespace capture::mf
