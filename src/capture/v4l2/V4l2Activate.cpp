/*
 * Builds the activation object for a listed node by filling its attribute store with the source
 * type, name, link and bus info. On activation it opens the node as a V4l2Source. ActivateObject
 * and the backend's CreateDeviceSource both go through OpenSource.
 */
#include "V4l2Activate.h"

#include "CaptureDevice.h"
#include "capture/TextConvert.h"
#include "V4l2Source.h"

namespace capture::v4l2 {

V4l2Activate::V4l2Activate(std::u16string_view friendlyName, std::u16string_view nodePath,
                           std::u16string_view busInfo)
{
    store().SetGUID(Key::SourceType, kSourceTypeVideoCapture);
    store().SetString(Key::FriendlyName, friendlyName);
    store().SetString(Key::SymbolicLink, nodePath);
    // Empty bus info leaves the key unset rather than stored as an empty string.
    if (!busInfo.empty()) store().SetString(Key::BusInfo, busInfo);
}

HResult V4l2Activate::ActivateObject(std::unique_ptr<MediaSource>* source)
{
    if (source == nullptr) return kNullPointer;
    source->reset();
    // The link as it is now: the caller may have changed it.
    const auto* link = store().find<std::u16string>(Key::SymbolicLink);
    // With no link stored as a string there is nothing to open.
    if (link == nullptr) return kAttributeNotFound;
    return OpenSource(*link, source);
}

HResult OpenSource(std::u16string_view link, std::unique_ptr<MediaSource>* source)
{
    // Reset first, so every failure leaves source empty.
    source->reset();
    if (link.empty()) return kInvalidArg;
    std::shared_ptr<CaptureDevice> device;
    // The source holds this shared device, and readers made from the source share the same one.
    if (HResult hr = CaptureDevice::Open(Utf16ToUtf8(link), &device); Failed(hr)) return hr;
    *source = std::make_unique<V4l2Source>(std::move(device));
    return kOk;
}

}  // namespace capture::v4l2
