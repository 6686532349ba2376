// Two simulated cameras for trying the program without one: "Demo Camera 1"
// and "Demo Camera 2", each offering YUY2, NV12, UYVY, RGB32, RGB24 and MJPEG
// modes and delivering a moving test pattern at the mode's frame rate; the
// second also has slow large modes (1920x1080 at 5 fps, 3840x2160 at 2 fps).
// Reads never wait: between two frames they give stream ticks. A mode's
// frames are a short loop of pictures made once (FrameLoop) and lent to the
// samples, so that the demo costs next to nothing beside the program.
// Before them, a replay camera (ReplayCamera.h) for each recording given.
#pragma once

#include "capture/fake/FakeBackend.h"

#include <string>
#include <vector>

namespace capture::demo {

class DemoBackend : public fake::FakeBackend {
public:
    // A recording that cannot be played is left out, with one line on stderr
    // that names it and says why.
    explicit DemoBackend(const std::vector<std::string>& recordings = {});
    void Sleep(std::uint32_t milliseconds) override;
};

// The recordings the program's backend plays (its command line's files):
// given before the backend is first used.
void ReplayAtStart(std::vector<std::string> recordings);

}  // namespace capture::demo
