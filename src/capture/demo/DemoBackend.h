// Two simulated cameras for trying the program without one: "Demo Camera 1"
// and "Demo Camera 2", each offering YUY2, NV12, UYVY, RGB32, RGB24 and MJPEG
// modes and delivering a moving test pattern at the mode's frame rate; the
// second also has slow large modes (1920x1080 at 5 fps, 3840x2160 at 2 fps).
// Reads never wait: between two frames they give stream ticks. A mode's
// frames are a short loop of pictures made once (FrameLoop) and lent to the
// samples, so that the demo costs next to nothing beside the program.
#pragma once

#include "capture/fake/FakeBackend.h"

namespace capture::demo {

class DemoBackend : public fake::FakeBackend {
public:
    DemoBackend();
    void Sleep(std::uint32_t milliseconds) override;
};

}  // namespace capture::demo
