// A camera that plays a recording (Recording.h) from memory: "Replay: <file
// name>", link replay://<absolute path>, one mode (the recording's format,
// size and rate). The file is read once when the camera is made; its frames
// are lent to the samples straight from there, at the recording's rate and
// paced as the demo cameras' (StreamClock), round and round. A sample's
// timestamp is the time its frame was due.
#pragma once

#include "capture/fake/FakeBackend.h"

#include <optional>
#include <string>

namespace capture::demo {

// The camera that plays the file at path; none, with the reason (one line)
// in reason, when the file cannot be played.
std::optional<fake::Device> ReplayCamera(const std::string& path, std::string* reason);

}  // namespace capture::demo
