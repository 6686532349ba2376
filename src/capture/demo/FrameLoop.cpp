#include "FrameLoop.h"

#include "TestPattern.h"

#include <algorithm>
#include <memory>

namespace capture::demo {

namespace {

void ApplyLook(const Look& look, std::vector<std::uint8_t>& rgb)
{
    if (look.Plain()) return;
    const int light = look.autoExposure ? 100 : look.exposure;
    for (std::uint8_t& v : rgb) {
        int x = v * light / 100;
        x = (x - 128) * look.contrast / 100 + 128 + look.brightness;
        v = static_cast<std::uint8_t>(x < 0 ? 0 : x > 255 ? 255 : x);
    }
}

}  // namespace

int LoopPictures(std::size_t frameBytes)
{
    const std::size_t fit = frameBytes == 0 ? kLoopPictures : kLoopBytes / frameBytes;
    // Two at least, or the picture would stand still.
    return static_cast<int>(std::clamp<std::size_t>(fit, 2, kLoopPictures));
}

int LoopPicture(std::int64_t index, int pictures)
{
    if (pictures < 2 || index < 0) return 0;
    const std::int64_t round = 2 * (pictures - 1);
    const std::int64_t at = index % round;
    return static_cast<int>(at < pictures ? at : round - at);
}

FrameLoop::FrameLoop(const LoopMode& mode, int camera) : mode_(mode), camera_(camera) {}

fake::SharedBytes FrameLoop::Next()
{
    if (made_.empty()) {
        // The first picture tells how many of its size the loop can hold.
        fake::SharedBytes first = Make(0);
        pictures_ = LoopPictures(first.size);
        made_.resize(static_cast<std::size_t>(pictures_));
        made_[0] = std::move(first);
        unmade_ = pictures_ - 1;
    }
    // Each picture is made when it is first due rather than all at once, so
    // that no frame of a new mode comes later than the first one does.
    const int picture = LoopPicture(shown_++, pictures_);
    fake::SharedBytes& bytes = made_[static_cast<std::size_t>(picture)];
    if (!bytes.data) {
        bytes = Make(picture);
        // The loop is whole: nothing is drawn again.
        if (--unmade_ == 0) std::vector<std::uint8_t>().swap(rgb_);
    }
    return bytes;
}

fake::SharedBytes FrameLoop::Make(int picture)
{
    // The block crosses a quarter of the picture over the loop. The counter
    // shows the picture's place in the loop, so it counts up and down again
    // with the loop rather than on with every frame.
    const int step = std::max(8, mode_.width / 4 / std::max(1, pictures_ - 1));
    RenderPattern(rgb_, mode_.width, mode_.height, picture, camera_, step);
    ApplyLook(mode_.look, rgb_);
    return fake::Share(
        PackFrame(mode_.subtype, rgb_, mode_.width, mode_.height, mode_.stride, camera_ == 1));
}

}  // namespace capture::demo
