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
    if (data == nullptr) return kNullPointer;
    BYTE* bytes = nullptr;
    DWORD max = 0;
    DWORD current = 0;
    const HRESULT hr = native_->Lock(&bytes, &max, &current);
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
    buffer->reset();
    ComPtr<IMFMediaBuffer> native;
    const HRESULT hr = native_->GetBufferByIndex(index, native.Put());
    if (native) *buffer = std::make_unique<MfBuffer>(std::move(native));
    return hr;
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

HResult MfReader::ReadSample(std::uint32_t stream, std::uint32_t controlFlags,
                             std::uint32_t* actualStream, std::uint32_t* streamFlags,
                             std::int64_t* timestamp, std::unique_ptr<Sample>* sample)
{
    if (sample != nullptr) sample->reset();
    DWORD actual = 0;
    DWORD flags = 0;
    LONGLONG time = 0;
    ComPtr<IMFSample> native;
    const HRESULT hr =
        native_->ReadSample(stream, controlFlags, &actual, &flags, &time, native.Put());
    if (actualStream != nullptr) *actualStream = actual;
    if (streamFlags != nullptr) *streamFlags = flags;
    if (timestamp != nullptr) *timestamp = time;
    if (native && sample != nullptr) *sample = std::make_unique<MfSample>(std::move(native));
    return hr;
}

}  // namespace capture::mf
