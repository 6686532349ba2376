// Pulling one frame from the open camera and turning it into a picture.
#pragma once

#include "PixelConvert/JpegDecoder.h"
#include "capture/Capture.h"

#include <cstdint>
#include <vector>

#include <wx/bitmap.h>

class CameraCapture;

// The sample's first buffer copied, while it is locked, into frame: a buffer
// kept from tick to tick (the frame timer runs on one thread), grown when a
// frame does not fit and never shrunk. False when there are no bytes; failure
// then receives the code of a step that failed (kept otherwise).
bool CopyFirstBuffer(capture::Sample& sample, std::vector<std::uint8_t>& frame,
                     capture::HResult& failure);

// Reads one sample from the camera's reader and converts its first buffer
// with the camera's current format; a format change reported with the sample
// is read first, and so is a format not fully known (size or subtype missing
// after a failed read). Any failure, or a sample that means no picture (end of
// stream, stream tick), gives an empty bitmap; a failed read also leaves its
// text in the camera's lastError. A motion-JPEG frame is decoded at a smaller
// size when accept takes it (see DecodeMjpeg). failure (optional) receives
// the code of the step that failed (the read, getting or locking the buffer),
// kOk when none did, whether it was the read, and whether a frame came that
// gave no picture. captureTime (optional)
// receives the read's timestamp (see capture::SourceReader::ReadSample): the
// steady clock's time the frame was captured, on Linux and the demo cameras.
// Needs an open camera.
struct FrameFailure {
    capture::HResult code = capture::kOk;
    bool read = false;  // the stream failed, not one sample
    // A frame came and no picture could be made of it (empty, a buffer that
    // did not lock, or bytes the converters refused).
    bool unshown = false;
};
wxBitmap AcquireFrame(CameraCapture& camera, const pixelconvert::ReducedSizeFilter& accept = {},
                      FrameFailure* failure = nullptr, std::int64_t* captureTime = nullptr);
