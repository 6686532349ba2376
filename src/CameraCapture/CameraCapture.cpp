/*
 * Opens and describes cameras through the capture backend. Construction starts the platform and
 * destruction shuts it down; in between, EnumerateDevices lists devices and Open takes a link
 * through OpenDevice (retried activation, then a source reader) and ListNativeModes, picks a mode
 * and asks for RGB32 output. RefreshCurrentFormat then copies the reader's actual format into
 * width, height, stride, subtype and fps. ListModes caches each link's sorted modes and may
 * briefly close and reopen the open camera. Each failure leaves user-facing text in lastError, and
 * open or list failures also keep their code in openFailure or listFailure.
 */
#include "CameraCapture.h"

#include "capture/SourceConfig.h"

#include <algorithm>

using namespace capture;

namespace {

// Texts of failures that have no backend code; the others are built by Error from a label and the
// code.
constexpr char16_t kStartFailure[] =
    u"Media Foundation could not be initialized. The Windows Media Feature Pack may be missing.";
constexpr char16_t kNoStore[] = u"Media Foundation could not be initialized.";
constexpr char16_t kNoCameras[] = u"No cameras were detected.";
constexpr char16_t kNoLink[] = u"No camera device selected.";
constexpr char16_t kNoModes[] = u"The camera did not report any usable video modes.";
constexpr char16_t kNoFrameSize[] = u"The camera did not report a frame size.";
constexpr char16_t kNoCameraOpen[] = u"No camera is open.";
constexpr char16_t kNoSettings[] = u"This camera offers no settings.";

// Split a packed 64-bit pair: a 640x480 frame size stored as 640 << 32 | 480 gives High 640
// (width) and Low 480 (height).
std::uint32_t High(std::uint64_t pair)
{
    return static_cast<std::uint32_t>(pair >> 32);
}
std::uint32_t Low(std::uint64_t pair)
{
    return static_cast<std::uint32_t>(pair);
}

// A failure is never reported with a success code, even when a call
// succeeded without giving its object.
HResult FailureCode(HResult code)
{
    return Succeeded(code) ? kFail : code;
}

// The link, however long; empty when the attribute has none.
std::u16string ReadLink(Attributes& attributes)
{
    std::u16string link;
    ReadText(attributes, Key::SymbolicLink, &link);
    return link;
}

}  // namespace

CameraCapture::CameraCapture(capture::Backend& backend) : backend(backend)
{
    const HResult com = backend.InitializeCom();
    // A thread that already has a single-threaded apartment (the GUI thread) is fine.
    const bool comReady = Succeeded(com) || com == kChangedMode;
    // Startup is only tried when COM is ready; a failure does not stop construction, it only
    // leaves the text in lastError.
    if (!comReady || Failed(backend.Startup())) lastError = kStartFailure;
}

CameraCapture::~CameraCapture()
{
    // Close runs first so that the reader and source are released while the backend is still
    // started.
    Close();
    modeCache.clear();
    backend.Shutdown();  // also when start-up failed
}

void CameraCapture::Close()
{
    reader.reset();
    // The reader that was told about frames is gone, so the flag goes with it.
    framesTold = false;
    source.reset();  // shuts the source down before releasing it
    ResetFormat();
}

void CameraCapture::ResetFormat()
{
    lastFrame = wxBitmap();
    width = 0;
    height = 0;
    stride = 0;
    subtype = kGuidNull;
}

// The code is passed on as its unsigned bit pattern, with the backend, to build the message.
std::u16string CameraCapture::Error(const char16_t* label, HResult code)
{
    return FormatCameraError(label, static_cast<std::uint32_t>(code), backend);
}

// Returns the controls only when a source is open, the interface exists, listing succeeds and
// lists at least one control. Any other case returns null with lastError set, and listed stays
// cleared. A missing interface is reported as a camera without settings rather than as an error
// code.
std::unique_ptr<CameraControls> CameraCapture::OpenControls(std::vector<ControlInfo>* listed)
{
    if (listed) listed->clear();
    if (!source) {
        lastError = kNoCameraOpen;
        return nullptr;
    }
    std::unique_ptr<CameraControls> controls;
    const HResult opened = source.get()->GetControls(&controls);
    if (opened == kNoInterface) {
        lastError = kNoSettings;
        return nullptr;
    }
    if (Failed(opened) || !controls) {
        lastError = Error(u"Reading the camera's settings", FailureCode(opened));
        return nullptr;
    }
    std::vector<ControlInfo> found;
    if (const HResult hr = controls->ListControls(&found); Failed(hr)) {
        lastError = Error(u"Reading the camera's settings", hr);
        return nullptr;
    }
    if (found.empty()) {
        lastError = kNoSettings;
        return nullptr;
    }
    // The list is handed out only on success.
    if (listed) *listed = std::move(found);
    return controls;
}

std::u16string CameraCapture::ReadString(Attributes& attributes, Key key, std::uint32_t capacity)
{
    // Zero-filled buffer of capacity code units. With capacity 8 and the text "Cam", find returns
    // 3 and the string becomes 3 long; with no NUL at all, find gives npos and the min keeps all
    // 8.
    std::u16string buffer(capacity, u'\0');
    if (Failed(attributes.GetString(key, buffer.data(), capacity, nullptr))) return {};
    // The text ends at its NUL, and never past the buffer.
    buffer.resize(std::min<std::size_t>(buffer.find(u'\0'), capacity));
    return buffer;
}

// listFailure is set only when enumeration itself fails. Devices without a link are skipped, a
// missing name falls back to the link, and bus text is read only when asked for. lastError is
// cleared only when at least one camera is found.
std::vector<CameraDevice> CameraCapture::EnumerateDevices(Details details)
{
    std::vector<CameraDevice> result;
    listFailure = kOk;

    std::unique_ptr<Attributes> config;
    HResult hr = backend.CreateAttributes(1, &config);
    if (Failed(hr) || !config) {
        lastError = kNoStore;
        return result;
    }
    hr = config->SetGUID(Key::SourceType, kSourceTypeVideoCapture);
    if (Failed(hr)) {
        lastError = Error(u"Setting up device enumeration", hr);
        return result;
    }
    std::vector<std::unique_ptr<Activate>> devices;
    hr = backend.EnumDeviceSources(config.get(), &devices);
    // The configuration is released before the devices are read.
    config.reset();
    if (Failed(hr)) {
        listFailure = hr;
        lastError = Error(u"Enumerating cameras", hr);
        return result;
    }

    for (std::unique_ptr<Activate>& device : devices) {
        if (!device) continue;
        std::u16string name = ReadString(*device, Key::FriendlyName, kNameCapacity);
        std::u16string link = ReadLink(*device);
        if (!link.empty()) {
            if (name.empty()) name = link;
            std::u16string bus;
            if (details == Details::WithBusInfo)
                bus = ReadString(*device, Key::BusInfo, kBusCapacity);
            result.push_back({std::move(name), std::move(link), std::move(bus)});
        }
        // Each activation object is released as soon as it has been read.
        device.reset();
    }

    if (result.empty()) {
        lastError = kNoCameras;
    } else {
        lastError.clear();
    }
    return result;
}

// Tries enumeration first, then the link directly, and returns kOk once *opened holds a source.
// `last` keeps the most recent backend code, so a failed attempt's code is what the caller sees.
HResult CameraCapture::TryOpenSource(const std::u16string& link, SourceHandle* opened,
                                     CameraDevice* found)
{
    std::unique_ptr<Attributes> config;
    HResult hr = backend.CreateAttributes(1, &config);
    if (Failed(hr) || !config) return FailureCode(hr);

    // First through enumeration: the activation object whose link matches.
    config->SetGUID(Key::SourceType, kSourceTypeVideoCapture);
    std::vector<std::unique_ptr<Activate>> devices;
    // When enumeration fails, its code stays in `last` and the direct route below is still tried.
    HResult last = backend.EnumDeviceSources(config.get(), &devices);
    config.reset();
    if (Succeeded(last)) {
        for (std::unique_ptr<Activate>& device : devices) {
            // One source is enough; a second match would only be opened and dropped.
            if (!device || *opened) continue;
            if (ReadLink(*device) != link) continue;
            if (found != nullptr) {
                found->name = ReadString(*device, Key::FriendlyName, kNameCapacity);
                found->busInfo = ReadString(*device, Key::BusInfo, kBusCapacity);
            }
            std::unique_ptr<MediaSource> activated;
            last = device->ActivateObject(&activated);
            if (activated) *opened = SourceHandle(std::move(activated));
        }
    }
    devices.clear();
    if (*opened) return kOk;

    // Then directly from the link.
    std::unique_ptr<Attributes> direct;
    // If these attributes cannot be made, `last` keeps the code from the enumeration route.
    if (Succeeded(backend.CreateAttributes(2, &direct)) && direct) {
        direct->SetGUID(Key::SourceType, kSourceTypeVideoCapture);
        direct->SetString(Key::SymbolicLink, link);
        std::unique_ptr<MediaSource> created;
        last = backend.CreateDeviceSource(direct.get(), &created);
        direct.reset();
        if (created) {
            *opened = SourceHandle(std::move(created));
            return kOk;
        }
    }
    // A success code here (enumeration worked but nothing matched or activated) becomes kFail.
    return FailureCode(last);
}

// Clears *sourceOut and openFailure first. Opening is tried up to kOpenAttempts times, with a
// pause only between attempts, and stops early when the device is gone. The reader is first made
// with the processing configuration and, if that fails, again with none. On success the source
// moves to *sourceOut; on failure both are released and openFailure and lastError are set.
std::unique_ptr<SourceReader>
CameraCapture::OpenDevice(const std::u16string& link, SourceHandle* sourceOut, CameraDevice* found)
{
    *sourceOut = SourceHandle();
    openFailure = kOk;
    if (link.empty()) {
        lastError = kNoLink;
        return nullptr;
    }

    SourceHandle opened;
    HResult code = kFail;
    for (std::uint32_t attempt = 1; attempt <= kOpenAttempts && !opened; ++attempt) {
        code = TryOpenSource(link, &opened, found);
        // Gone is not busy: it does not pass within a pause.
        if (IsDeviceGone(code)) break;
        if (!opened && attempt < kOpenAttempts) backend.Sleep(kOpenRetryPauseMs);
    }
    if (!opened) {
        openFailure = code;
        lastError = Error(u"Opening the camera", code);
        return nullptr;
    }

    std::unique_ptr<Attributes> config;
    // Without this configuration the first reader attempt gets a null configuration.
    if (Succeeded(backend.CreateAttributes(2, &config)) && config) {
        config->SetUINT32(Key::EnableAdvancedVideoProcessing, 1);
        config->SetUINT32(Key::DisableConverters, 0);
    }
    std::unique_ptr<SourceReader> newReader;
    HResult hr = backend.CreateSourceReader(opened.get(), config.get(), &newReader);
    if (Failed(hr) || !newReader) {
        newReader.reset();
        hr = backend.CreateSourceReader(opened.get(), nullptr, &newReader);
    }
    config.reset();

    if (Succeeded(hr) && newReader) {
        *sourceOut = std::move(opened);
        return newReader;
    }
    newReader.reset();
    opened.reset();
    openFailure = FailureCode(hr);
    lastError = Error(u"Starting the camera reader", openFailure);
    return nullptr;
}

// Walks the native types from index 0 and stops at the first index that fails or gives no type,
// capped at kMaxNativeTypes. Types without a nonzero frame size, without a subtype, or in H264 are
// skipped. Of modes whose Mode() is equal, only the first index is kept, and typeIndex lets Open
// fetch that exact type again.
std::vector<NativeMode> CameraCapture::ListNativeModes(SourceReader* sourceReader)
{
    std::vector<NativeMode> modes;
    if (sourceReader == nullptr) return modes;

    for (std::uint32_t index = 0; index < kMaxNativeTypes; ++index) {
        std::unique_ptr<MediaType> type;
        if (Failed(sourceReader->GetNativeMediaType(kFirstVideoStream, index, &type)) || !type)
            break;

        std::uint64_t size = 0;
        if (Failed(type->GetUINT64(Key::FrameSize, &size)) || High(size) == 0 || Low(size) == 0)
            continue;
        Guid typeSubtype;
        if (Failed(type->GetGUID(Key::Subtype, &typeSubtype)) || typeSubtype == kSubtypeH264)
            continue;
        std::uint64_t rate = 0;
        if (Failed(type->GetUINT64(Key::FrameRate, &rate))) rate = 0;

        NativeMode mode;
        mode.typeIndex = index;
        mode.width = static_cast<std::int32_t>(High(size));
        mode.height = static_cast<std::int32_t>(Low(size));
        mode.fpsNumerator = static_cast<std::int32_t>(High(rate));
        // A missing rate gives 0/1; 30000/1001 stays numerator 30000, denominator 1001.
        mode.fpsDenominator = Low(rate) == 0 ? 1 : static_cast<std::int32_t>(Low(rate));
        mode.subtype = typeSubtype;
        const bool duplicate = std::any_of(modes.begin(), modes.end(), [&](const NativeMode& m) {
            return m.Mode() == mode.Mode();
        });
        if (!duplicate) modes.push_back(mode);
    }
    return modes;
}

bool CameraCapture::Open(const std::u16string& link, std::int32_t requestedWidth,
                         std::int32_t requestedHeight, std::int32_t requestedFps)
{
    // Closing first means every failure below leaves the camera closed, since the members are only
    // filled after the reader is set up.
    Close();

    // Declared source first: the reader is always released before its source.
    SourceHandle newSource;
    CameraDevice found;
    std::unique_ptr<SourceReader> newReader = OpenDevice(link, &newSource, &found);
    if (!newReader) return false;

    const std::vector<NativeMode> modes = ListNativeModes(newReader.get());
    if (modes.empty()) {
        lastError = kNoModes;
        return false;
    }
    // ChooseMode returns an index into modes.
    const NativeMode& chosen =
        modes[ChooseMode(modes, requestedWidth, requestedHeight, requestedFps)];

    std::unique_ptr<MediaType> nativeType;
    HResult hr = newReader->GetNativeMediaType(kFirstVideoStream, chosen.typeIndex, &nativeType);
    if (Failed(hr) || !nativeType) {
        openFailure = FailureCode(hr);
        lastError = Error(u"Reading the camera mode", openFailure);
        return false;
    }
    // The native mode is selected before the RGB32 request, so a refusal below can fall back to
    // it.
    hr = newReader->SetCurrentMediaType(kFirstVideoStream, nativeType.get());
    if (Failed(hr)) {
        openFailure = hr;
        lastError = Error(u"Selecting the camera mode", hr);
        return false;
    }

    // Ask for RGB32 output; keep the native type when the reader refuses.
    std::unique_ptr<MediaType> output;
    if (Succeeded(backend.CreateMediaType(&output)) && output) {
        output->SetGUID(Key::MajorType, kMediaTypeVideo);
        output->SetGUID(Key::Subtype, kSubtypeRgb32);
        output->SetUINT64(Key::FrameSize, PackPair(static_cast<std::uint32_t>(chosen.width),
                                                   static_cast<std::uint32_t>(chosen.height)));
        // The frame size is kept at the chosen mode's, so only the pixel format changes; the
        // fallback's own result is not checked.
        if (Failed(newReader->SetCurrentMediaType(kFirstVideoStream, output.get()))) {
            newReader->SetCurrentMediaType(kFirstVideoStream, nativeType.get());
        }
    }
    output.reset();
    nativeType.reset();

    reader = std::move(newReader);
    source = std::move(newSource);
    symbolicLink = link;
    // Opened straight from its link, the device was not listed: its name and
    // bus are unknown, which must not count against the camera listed when
    // it comes back.
    device = {found.name, link, found.busInfo};
    // A first value from the chosen mode; RefreshCurrentFormat replaces it when the current type
    // has a usable rate.
    fps = RoundedFrameRate(chosen.fpsNumerator, chosen.fpsDenominator);

    RefreshCurrentFormat();
    // Read through int32, so a width of zero or one of 2^31 or more both count as missing and
    // close the camera again.
    if (static_cast<std::int32_t>(width) < 1 || static_cast<std::int32_t>(height) < 1) {
        lastError = kNoFrameSize;
        Close();
        return false;
    }
    ++opens;
    // True only when a frameReady target exists and the reader accepted it.
    framesTold = frameReady && reader->TellFramesReady(frameReady);
    return true;
}

// Zeroes the format first, so any attribute the current type lacks reads as zero; fps is not reset
// and keeps its earlier value.
void CameraCapture::RefreshCurrentFormat()
{
    width = 0;
    height = 0;
    stride = 0;
    subtype = kGuidNull;
    if (!reader) return;

    std::unique_ptr<MediaType> type;
    if (Failed(reader->GetCurrentMediaType(kFirstVideoStream, &type)) || !type) return;

    std::uint64_t pair = 0;
    if (Succeeded(type->GetUINT64(Key::FrameSize, &pair))) {
        width = High(pair);
        height = Low(pair);
    }
    Guid current;
    if (Succeeded(type->GetGUID(Key::Subtype, &current))) subtype = current;
    if (Succeeded(type->GetUINT64(Key::FrameRate, &pair)) && High(pair) != 0 && Low(pair) != 0) {
        // Unsigned 32-bit arithmetic, as the rate is stored.
        fps = static_cast<std::int32_t>((High(pair) + Low(pair) / 2) / Low(pair));
    }
    std::uint32_t reportedStride = 0;
    if (Succeeded(type->GetUINT32(Key::DefaultStride, &reportedStride))) {
        // The 32-bit pattern is reinterpreted, so 0xFFFFF600 becomes -2560.
        stride = static_cast<std::int32_t>(reportedStride);  // negative: bottom-up rows
    }
}

// The cache is checked before anything else. An empty result is never cached, so a later call
// tries again. Modes are stable-sorted by ModeOrder, so modes that compare equal keep the device's
// order.
std::vector<CameraMode> CameraCapture::ListModes(const std::u16string& link)
{
    if (auto cached = modeCache.find(link); cached != modeCache.end()) return cached->second;
    if (link.empty()) return {};

    std::vector<CameraMode> modes;
    auto collect = [&](SourceReader* from) {
        for (const NativeMode& native : ListNativeModes(from)) modes.push_back(native.Mode());
    };

    if (reader && link == symbolicLink) {
        collect(reader.get());
    } else {
        // Listing another device means closing this one for the time being.
        const std::u16string previousLink = symbolicLink;
        const std::int32_t previousWidth = static_cast<std::int32_t>(width);
        const std::int32_t previousHeight = static_cast<std::int32_t>(height);
        const std::int32_t previousFps = fps;
        const bool wasOpen = reader != nullptr;
        // Only one device is open at a time. OpenDevice below also overwrites lastError and
        // openFailure.
        if (wasOpen) Close();

        SourceHandle otherSource;
        // No CameraDevice is passed, so no name or bus is read.
        std::unique_ptr<SourceReader> otherReader = OpenDevice(link, &otherSource);
        if (otherReader) {
            collect(otherReader.get());
            otherReader.reset();
            otherSource.reset();
        }
        // The reopen goes through ChooseMode again with the earlier size and rate; if it fails,
        // the camera stays closed with lastError set.
        if (wasOpen) Open(previousLink, previousWidth, previousHeight, previousFps);
    }

    if (modes.empty()) return modes;
    std::stable_sort(modes.begin(), modes.end(), ModeOrder);
    modeCache.emplace(link, modes);
    return modes;
}
