// A camera that plays a recording (Recording.h): "Replay: <file name>", link
// replay://<absolute path>, one mode (the recording's format, size and rate).
// The file's frames are listed when the camera is made (a motion-JPEG
// recording's first frame is decoded then, so that one no frame of which can
// be shown is refused at once) and each is read from the file when it is due,
// at the recording's rate and paced as the demo cameras' (StreamClock), round
// and round. A sample's timestamp is the time its frame was due. A file that
// changes while it plays is listed again; while it cannot be played, reads
// fail with kRecordingChanged.
#pragma once

#include "capture/fake/FakeBackend.h"

#include <optional>
#include <string>

namespace capture::demo {

// ERROR_HANDLE_EOF: the recording no longer holds the frames it was listed with.
inline constexpr HResult kRecordingChanged = MakeHResult(0x80070026);

// The camera that plays the file at path; none, with the reason (one line)
// in reason, when the file cannot be played.
std::optional<fake::Device> ReplayCamera(const std::string& path, std::string* reason);

}  // namespace capture::demo
