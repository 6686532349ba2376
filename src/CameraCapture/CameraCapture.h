// The program's one camera object: the open device's media source and reader,
// its current output format, the last converted frame, the mode lists of the
// devices listed so far and the text of the last failure.
//
// Operations report failure by a false result, a null pointer or an empty list
// and leave one line of text in lastError; read it only after a failure.
#pragma once

#include "CameraError.h"
#include "CameraModes.h"
#include "capture/Capture.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <wx/bitmap.h>

struct CameraDevice {
    // Shown to the user: the link when the device has no name; empty for a
    // camera opened from a link that the listing did not give.
    std::u16string name;
    std::u16string symbolicLink;
    std::u16string busInfo;  // where it is attached; empty when unknown or not asked for
};

class CameraCapture {
public:
    static constexpr std::uint32_t kOpenAttempts = 3;
    static constexpr std::uint32_t kOpenRetryPauseMs = 150;
    static constexpr std::uint32_t kMaxNativeTypes = 256;
    // Names and bus positions that do not fit are read as none; a link is
    // read whole, as long as a path may be (capture::kMaxTextLength).
    static constexpr std::uint32_t kNameCapacity = 512;
    static constexpr std::uint32_t kBusCapacity = 1024;

    explicit CameraCapture(capture::Backend& backend = capture::PlatformBackend());
    ~CameraCapture();
    CameraCapture(const CameraCapture&) = delete;
    CameraCapture& operator=(const CameraCapture&) = delete;

    // Lets go of the open device and forgets its format; harmless when closed.
    void Close();

    // The video capture devices, in the system's order; clears lastError when
    // at least one is found. Their bus info is read only when asked for.
    enum class Details { NameAndLink, WithBusInfo };
    std::vector<CameraDevice> EnumerateDevices(Details details = Details::NameAndLink);

    // Opens the device's media source (handed out through source) and a
    // reader on it; null on failure. Changes no field but lastError and
    // openFailure. A device gone is not tried again. found
    // (optional) receives the name and bus info the listing gave the device.
    std::unique_ptr<capture::SourceReader> OpenDevice(const std::u16string& link,
                                                      capture::SourceHandle* source,
                                                      CameraDevice* found = nullptr);

    // The reader's usable native types (sized, not H.264, no duplicates).
    std::vector<NativeMode> ListNativeModes(capture::SourceReader* sourceReader);

    // Closes whatever is open, then opens the device in the mode that best
    // fits the request (values below 1 mean "any") with RGB32 output when the
    // reader offers it. On success, device tells which camera it is.
    bool Open(const std::u16string& link, std::int32_t requestedWidth, std::int32_t requestedHeight,
              std::int32_t requestedFps);

    // Re-reads width, height, stride, subtype (and the rate) from the reader.
    void RefreshCurrentFormat();

    // The device's modes, best first; cached per device once non-empty.
    std::vector<CameraMode> ListModes(const std::u16string& link);

    // The open camera's own settings, which it offers at least one of, and
    // their listing (listed, optional). Null when no camera is open, when it
    // offers none or when asking failed; lastError then says which, as one line.
    std::unique_ptr<capture::CameraControls>
    OpenControls(std::vector<capture::ControlInfo>* listed = nullptr);

    // The text for a step that failed with code, as every failure reads.
    std::u16string Error(const char16_t* label, capture::HResult code);

    capture::SourceHandle source;
    std::unique_ptr<capture::SourceReader> reader;
    std::u16string symbolicLink;
    // The camera last opened, as listed: kept after Close so that the same
    // camera can be found again when it comes back.
    CameraDevice device;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t stride = 0;
    std::int32_t fps = 0;
    capture::Guid subtype = capture::kGuidNull;
    wxBitmap lastFrame;
    // Ordered by the links' UTF-16 code units, compared unsigned.
    std::map<std::u16string, std::vector<CameraMode>> modeCache;
    std::u16string lastError;
    // How many times Open succeeded: tells a camera opened anew from the one
    // before, whose reader may even have had the same address.
    std::uint64_t opens = 0;
    // The code of the step that made the last Open or OpenDevice fail, where
    // one did (kOk otherwise): tells a device gone from one that refused.
    capture::HResult openFailure = capture::kOk;
    // The code of the last listing's failure, kOk when it listed: tells a
    // camera service that has not answered yet from one that failed.
    capture::HResult listFailure = capture::kOk;
    // Given to every reader opened, which calls it on any thread when a new
    // frame may be ready; framesTold says whether the open one does.
    std::function<void()> frameReady;
    bool framesTold = false;

private:
    void ResetFormat();
    capture::HResult TryOpenSource(const std::u16string& link, capture::SourceHandle* opened,
                                   CameraDevice* found);
    std::u16string ReadString(capture::Attributes& attributes, capture::Key key,
                              std::uint32_t capacity);

    capture::Backend& backend;
};
