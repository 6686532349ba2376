#include "PictureWatch.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

const PictureWatch::Clock::time_point kStart{};

// Frames every 33 ms from the start, none of which gives a picture: told once,
// when they have come for 3 s and 5 at least, and never again for that camera.
TEST(PictureWatch, FramesWithoutPicturesAreToldOnceAfterAFewSeconds)
{
    PictureWatch watch;
    watch.Start(kStart, 33ms);
    int told = 0;
    auto toldAt = kStart;
    for (auto at = kStart; at < kStart + 20s; at += 33ms) {
        if (watch.Unshown(at)) {
            ++told;
            toldAt = at;
        }
    }
    EXPECT_EQ(told, 1);
    EXPECT_GE(toldAt - kStart, PictureWatch::kUnshownFor);
    EXPECT_LT(toldAt - kStart, PictureWatch::kUnshownFor + 33ms);

    // A picture between them starts the count again; a slow camera needs
    // its five frames too.
    watch.Start(kStart, 500ms);
    EXPECT_FALSE(watch.Unshown(kStart));
    watch.Picture(kStart + 2s);
    EXPECT_FALSE(watch.Unshown(kStart + 4s));
    EXPECT_FALSE(watch.Unshown(kStart + 6s));  // 2 s and 2 frames since the picture
    EXPECT_FALSE(watch.Unshown(kStart + 7s));
    EXPECT_FALSE(watch.Unshown(kStart + 7s + 500ms));
    EXPECT_TRUE(watch.Unshown(kStart + 8s));
}

TEST(PictureWatch, StallsAfterAFewSecondsOrFrameIntervalsWithoutAPicture)
{
    const struct {
        std::chrono::milliseconds interval;
        std::chrono::milliseconds stallsAfter;
    } cases[] = {
        {33ms, 4000ms},     // a few seconds
        {0ms, 4000ms},      // no rate known
        {500ms, 4000ms},    // 2 fps: still a few seconds
        {5000ms, 20000ms},  // a frame every 5 s: four of its intervals
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interval.count());
        PictureWatch watch;
        watch.Start(kStart, c.interval);
        EXPECT_FALSE(watch.Stalled(kStart + c.stallsAfter - 1ms));
        EXPECT_TRUE(watch.Stalled(kStart + c.stallsAfter));
        // A picture ends it; the next stall counts from there.
        watch.Picture(kStart + c.stallsAfter + 1s);
        EXPECT_FALSE(watch.Stalled(kStart + c.stallsAfter + 1s));
        EXPECT_TRUE(watch.Stalled(kStart + 2 * c.stallsAfter + 1s));
    }
}

}  // namespace
