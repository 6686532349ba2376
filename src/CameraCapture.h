// The program's one camera object: the open device's media source and reader,
// its current output format, the last converted frame, the mode lists of the
// devices listed so far and the text of the last failure.
#pragma once

#include "capture/Capture.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <wx/bitmap.h>

struct CameraDevice {
    std::u16string name;
    std::u16string symbolicLink;
};

struct CameraMode {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t fpsNumerator = 0;
    std::int32_t fpsDenominator = 1;
    capture::Guid subtype;

    friend bool operator==(const CameraMode&, const CameraMode&) = default;
};

class CameraCapture {
public:
    explicit CameraCapture(capture::Backend& backend = capture::PlatformBackend());
    ~CameraCapture();
    CameraCapture(const CameraCapture&) = delete;
    CameraCapture& operator=(const CameraCapture&) = delete;

    // Lets go of the open device and forgets its format; harmless when closed.
    void Close();

    capture::SourceHandle source;
    std::unique_ptr<capture::SourceReader> reader;
    std::u16string symbolicLink;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t stride = 0;
    std::int32_t fps = 0;
    capture::Guid subtype = capture::kGuidNull;
    wxBitmap lastFrame;
    // Ordered by the links' UTF-16 code units, compared unsigned.
    std::map<std::u16string, std::vector<CameraMode>> modeCache;
    std::u16string lastError;

private:
    void ResetFormat();

    capture::Backend& backend;
};
