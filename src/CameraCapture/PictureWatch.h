// Watches the open camera's pictures for two failures that give no error:
// frames that arrive but never become a picture (a format or stride the
// converters cannot take, data that never decodes), and a camera that sends
// nothing (stopped, stalled, or never started).
#pragma once

#include <chrono>
#include <optional>

class PictureWatch {
public:
    using Clock = std::chrono::steady_clock;

    // Frames that come without a picture for this long, and at least this
    // many, are told.
    static constexpr std::chrono::seconds kUnshownFor{3};
    static constexpr int kUnshownFrames = 5;
    // A camera without a picture for this long, or for this many frame
    // intervals of its mode when that is longer, has stalled.
    static constexpr std::chrono::seconds kStallAfter{4};
    static constexpr int kStallIntervals = 4;

    // A camera was opened: watched afresh from now. frameInterval: of its
    // mode; zero when unknown.
    void Start(Clock::time_point now, Clock::duration frameInterval);
    // A picture was made of a frame.
    void Picture(Clock::time_point now);
    // A frame came that no picture could be made of. True once per opened
    // camera: when such frames have come for kUnshownFor, kUnshownFrames of
    // them at least, with no picture between them.
    bool Unshown(Clock::time_point now);
    // No picture for the stall time since the start or the last picture.
    bool Stalled(Clock::time_point now) const;

private:
    Clock::time_point since_{};  // the start or the last picture
    Clock::duration stallAfter_ = kStallAfter;
    std::optional<Clock::time_point> firstUnshown_;
    int unshown_ = 0;
    bool told_ = false;
};
