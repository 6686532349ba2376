/*
 * Implements the Windows backend by calling Media Foundation and COM directly and wrapping each
 * returned interface in this layer's objects. Incoming stores are unwrapped with NativeStore, so a
 * store made by another backend is refused. Source readers are created asynchronous: an
 * MfReadCallback is attached through a copy of the caller's configuration and kept with the
 * reader. PlatformBackend at the end returns one instance for the whole process.
 */
#include "MfBackend.h"

#include "windows/ComPtr.h"
#include "MfAttributes.h"
#include "MfObjects.h"

#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>
#include <mfreadwrite.h>
#include <objbase.h>

namespace capture::mf {

using com::ComPtr;

// The header spells the flags as a number; this ties that number to the named system constants, so
// the two cannot drift apart.
static_assert(kDescribeFlags == (FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS));

HResult MfBackend::InitializeCom()
{
    return CoInitializeEx(nullptr, COINIT_MULTITHREADED);
}

HResult MfBackend::Startup()
{
    return MFStartup(MF_VERSION, MFSTARTUP_FULL);
}

HResult MfBackend::Shutdown()
{
    return MFShutdown();
}

HResult MfBackend::CreateAttributes(std::uint32_t initialSize, std::unique_ptr<Attributes>* store)
{
    if (store == nullptr) return kNullPointer;
    store->reset();
    ComPtr<IMFAttributes> native;
    const HRESULT hr = MFCreateAttributes(native.Put(), initialSize);
    if (native) *store = std::make_unique<MfAttributes>(std::move(native));
    return hr;
}

HResult MfBackend::EnumDeviceSources(Attributes* config,
                                     std::vector<std::unique_ptr<Activate>>* devices)
{
    if (devices == nullptr) return kNullPointer;
    devices->clear();
    IMFAttributes* native = NativeStore(config);
    // A null config reads as a null pointer, while a non-null store of another backend reads as an
    // invalid argument.
    if (native == nullptr) return config == nullptr ? kNullPointer : kInvalidArg;

    IMFActivate** array = nullptr;
    UINT32 count = 0;
    const HRESULT hr = MFEnumDeviceSources(native, &array, &count);
    // The array is freed whenever it came back, even when hr reports a failure.
    if (array != nullptr) {
        // Each activation object's one reference goes to its wrapper; the
        // array itself is the caller's to free.
        for (UINT32 i = 0; i < count; ++i) {
            ComPtr<IMFActivate> device(array[i]);
            // On failure no entry is kept: each one is released when its ComPtr leaves scope, so
            // devices stays empty.
            if (device && SUCCEEDED(hr))
                devices->push_back(std::make_unique<MfActivate>(std::move(device)));
        }
        CoTaskMemFree(array);
    }
    return hr;
}

HResult MfBackend::CreateDeviceSource(Attributes* config, std::unique_ptr<MediaSource>* source)
{
    if (source == nullptr) return kNullPointer;
    source->reset();
    IMFAttributes* native = NativeStore(config);
    if (native == nullptr) return config == nullptr ? kNullPointer : kInvalidArg;
    ComPtr<IMFMediaSource> created;
    const HRESULT hr = MFCreateDeviceSource(native, created.Put());
    if (created) *source = std::make_unique<MfSource>(std::move(created));
    return hr;
}

HResult MfBackend::CreateSourceReader(MediaSource* source, Attributes* config,
                                      std::unique_ptr<SourceReader>* reader)
{
    if (reader == nullptr || source == nullptr) return kNullPointer;
    reader->reset();
    auto* ours = dynamic_cast<MfSource*>(source);
    IMFAttributes* nativeConfig = NativeStore(config);
    // A null config is allowed and means defaults, but a source or store of another backend is
    // refused.
    if (ours == nullptr || (config != nullptr && nativeConfig == nullptr)) return kInvalidArg;
    // Asynchronous: a read takes the newest frame the callback kept, and the
    // callback tells when one came.
    ComPtr<MfReadCallback> callback = MfReadCallback::Create();
    if (!callback) return kOutOfMemory;
    ComPtr<IMFAttributes> store;
    // A fresh store, with room for four items to start, so adding the callback leaves the caller's
    // configuration unchanged.
    HRESULT hr = MFCreateAttributes(store.Put(), 4);
    // The caller's items are copied first and the callback is set after them, so the callback key
    // always holds this reader's callback.
    if (SUCCEEDED(hr) && nativeConfig != nullptr) hr = nativeConfig->CopyAllItems(store.Get());
    if (SUCCEEDED(hr)) hr = store->SetUnknown(MF_SOURCE_READER_ASYNC_CALLBACK, callback.Get());
    if (FAILED(hr)) return hr;
    ComPtr<IMFSourceReader> created;
    hr = MFCreateSourceReaderFromMediaSource(ours->Get(), store.Get(), created.Put());
    // The reader holds the callback alongside the native reader, since its reads take frames from
    // it.
    if (created) *reader = std::make_unique<MfReader>(std::move(created), std::move(callback));
    return hr;
}

HResult MfBackend::CreateMediaType(std::unique_ptr<MediaType>* type)
{
    if (type == nullptr) return kNullPointer;
    type->reset();
    ComPtr<IMFMediaType> created;
    const HRESULT hr = MFCreateMediaType(created.Put());
    if (created) *type = std::make_unique<MfMediaType>(std::move(created));
    return hr;
}

std::u16string MfBackend::DescribeResult(HResult code)
{
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system writes the address of its buffer into
    // the argument.
    const DWORD length = FormatMessageW(kDescribeFlags, nullptr, static_cast<DWORD>(code), 0,
                                        reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    std::u16string text;
    // A zero length, for example for a code the system has no text for, gives empty text.
    if (length != 0 && buffer != nullptr)
        text.assign(reinterpret_cast<const char16_t*>(buffer), length);
    // The system's buffer is freed with LocalFree, as ALLOCATE_BUFFER requires, whether or not
    // text came back.
    if (buffer != nullptr) LocalFree(buffer);
    return text;
}

void MfBackend::Sleep(std::uint32_t milliseconds)
{
    ::Sleep(milliseconds);
}

}  // namespace capture::mf

namespace capture {

Backend& PlatformBackend()
{
    // A function-local static: created on the first call and shared by every caller after that.
    static mf::MfBackend backend;
    return backend;
}

}  // namespace capture
