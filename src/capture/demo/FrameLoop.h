// A demo camera's frames in one mode: a short loop of pictures, each made the
// first time it is shown and then lent, neither made nor copied again, to
// every sample that shows it.
#pragma once

#include "capture/fake/FakeBackend.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace capture::demo {

// The first demo camera's settings, as the pictures it makes use them.
struct Look {
    int brightness = 0;  // added to every channel
    int contrast = 100;  // percent, around mid grey
    bool autoExposure = true;
    int exposure = 100;  // percent of the light, while not automatic
    bool Plain() const
    {
        return brightness == 0 && contrast == 100 && (autoExposure || exposure == 100);
    }
    friend bool operator==(const Look&, const Look&) = default;
};

// What a loop's pictures are made for: when any of it changes, the loop is
// made again.
struct LoopMode {
    Guid subtype;
    int width = 0;
    int height = 0;
    std::int32_t stride = 0;
    Look look;
    friend bool operator==(const LoopMode&, const LoopMode&) = default;
};

// A loop holds at most this many pictures and, beyond two, no more than fit
// in this many bytes: a 3840x2160 RGB32 loop is two pictures.
constexpr int kLoopPictures = 16;
constexpr std::size_t kLoopBytes = 64u << 20;

// How many pictures of frameBytes each a loop holds.
int LoopPictures(std::size_t frameBytes);

// The picture that frame `index` of a loop of `pictures` shows: there and
// back again, so that the moving block never jumps.
int LoopPicture(std::int64_t index, int pictures);

class FrameLoop {
public:
    FrameLoop(const LoopMode& mode, int camera);

    const LoopMode& mode() const { return mode_; }
    // The next frame's bytes, shared with the loop and every sample of them.
    fake::SharedBytes Next();

private:
    fake::SharedBytes Make(int picture);

    LoopMode mode_;
    int camera_;
    int pictures_ = 0;  // known once the first picture shows how large they are
    int unmade_ = 0;
    std::int64_t shown_ = 0;
    std::vector<fake::SharedBytes> made_;
    std::vector<std::uint8_t> rgb_;  // the picture being drawn, until the loop is made
};

}  // namespace capture::demo
