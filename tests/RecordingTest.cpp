// The replay camera's pure parts: what a recording's name says, where a
// motion-JPEG stream's frames are, whether a raw recording's length fits,
// and the frame clock that paces it.
#include "capture/demo/Recording.h"
#include "capture/demo/StreamClock.h"

#include <gtest/gtest.h>

#include <initializer_list>

using namespace capture::demo;
using namespace std::chrono_literals;

namespace {

using Bytes = std::vector<std::uint8_t>;

struct NameCase {
    const char* name;
    std::optional<RecordingName> expected;  // none: refused
    const char* reasonHas = "";
};

TEST(RecordingTest, NameGivesFormatSizeAndRateOrIsRefused)
{
    using F = RecordingFormat;
    const NameCase cases[] = {
        {"grain-1920x1080-30fps.mjpeg", RecordingName{F::Mjpeg, 1920, 1080, 30}},
        {"bars-1280x720-30fps.yuyv", RecordingName{F::Yuyv, 1280, 720, 30}},
        {"a-b-640x480-15fps.nv12", RecordingName{F::Nv12, 640, 480, 15}},
        {"-2x2-1000fps.yuyv", RecordingName{F::Yuyv, 2, 2, 1000}},
        {"odd-641x481-5fps.mjpeg", RecordingName{F::Mjpeg, 641, 481, 5}},
        {"grain-1920x1080-30fps.avi", std::nullopt, "unknown extension \".avi\""},
        {"grain-1920x1080-30fps.MJPEG", std::nullopt, "unknown extension"},
        {"grain-1920x1080-30fps", std::nullopt, "no extension"},
        {"grain-1920x1080.mjpeg", std::nullopt, "does not end in"},
        {"1920x1080-30fps.mjpeg", std::nullopt, "does not end in"},
        {"grain-1920-30fps.mjpeg", std::nullopt, "does not end in"},
        {"grain-1920x1080-30.mjpeg", std::nullopt, "does not end in"},
        {"grain-0x1080-30fps.mjpeg", std::nullopt, "frame size"},
        {"grain-1920x-30fps.mjpeg", std::nullopt, "frame size"},
        {"grain-+1920x1080-30fps.mjpeg", std::nullopt, "frame size"},
        {"grain-1920x1080p-30fps.mjpeg", std::nullopt, "frame size"},
        {"grain-20000x1080-30fps.mjpeg", std::nullopt, "frame size"},
        {"grain-1920x1080-0fps.mjpeg", std::nullopt, "rate"},
        {"grain-1920x1080-29.97fps.mjpeg", std::nullopt, "rate"},
        {"grain-1920x1080-fps.mjpeg", std::nullopt, "rate"},
        {"bars-1279x720-30fps.yuyv", std::nullopt, "odd width"},
        {"bars-1280x719-30fps.nv12", std::nullopt, "odd height"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string reason;
        const auto parsed = ParseRecordingName(c.name, &reason);
        EXPECT_EQ(parsed, c.expected);
        if (!c.expected) {
            EXPECT_NE(reason.find(c.reasonHas), std::string::npos) << reason;
        }
    }
}

// A JPEG as far as splitting looks: SOI, an APP0 segment, a quantisation
// table, SOS and entropy-coded data with stuffed bytes and a restart marker
// (all of which hold FF), EOI when `ends`. tag makes each frame its own.
Bytes Jpeg(std::uint8_t tag, bool ends = true)
{
    Bytes b = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x06, 'J',  'F',  tag,  0x00, 0xFF, 0xDB,
               0x00, 0x04, 0x01, 0x02, 0xFF, 0xDA, 0x00, 0x04, 0x01, 0x00, 0x12, tag,
               0xFF, 0x00, 0x34, 0xFF, 0xD3, 0x56, 0xFF, 0xFF, 0x00, 0x78};
    if (ends) {
        b.push_back(0xFF);
        b.push_back(0xD9);
    }
    return b;
}

// A frame whose APP1 segment holds a thumbnail, a whole JPEG of its own.
Bytes JpegWithThumbnail(std::uint8_t tag)
{
    const Bytes thumbnail = Jpeg(0x77);
    Bytes b = {0xFF, 0xD8, 0xFF, 0xE1};
    const std::size_t length = 2 + thumbnail.size();
    b.push_back(static_cast<std::uint8_t>(length >> 8));
    b.push_back(static_cast<std::uint8_t>(length));
    b.insert(b.end(), thumbnail.begin(), thumbnail.end());
    const Bytes rest = Jpeg(tag);
    b.insert(b.end(), rest.begin() + 2, rest.end());
    return b;
}

struct SplitCase {
    const char* name;
    std::vector<Bytes> pieces;  // laid one after another
    std::vector<int> frameOf;   // the frame each piece belongs to; -1: none
};

TEST(RecordingTest, MotionJpegSplitsAtEachSoiThatBeginsAFrame)
{
    // Holds an SOI that no marker follows.
    const Bytes stray = {0x00, 0x00, 0xFF, 0xD8, 0x00, 0xFF, 0xFF, 0x12};
    const Bytes garbage = {0x01, 0xFF, 0xD9, 0xFF, 0xD8, 0x42, 0xFF};
    const SplitCase cases[] = {
        {"back to back", {Jpeg(1), Jpeg(2), Jpeg(3)}, {0, 1, 2}},
        {"stray bytes after EOI", {Jpeg(1), stray, Jpeg(2), stray}, {0, 0, 1, 1}},
        {"frame without EOI", {Jpeg(1, false), Jpeg(2), Jpeg(3, false)}, {0, 1, 2}},
        {"leading garbage", {garbage, Jpeg(1), Jpeg(2)}, {-1, 0, 1}},
        {"thumbnail inside", {JpegWithThumbnail(1), Jpeg(2)}, {0, 1}},
        {"nothing but garbage", {garbage, stray}, {-1, -1}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes stream;
        std::vector<FrameSpan> expected;
        for (std::size_t i = 0; i < c.pieces.size(); ++i) {
            const std::size_t at = stream.size();
            stream.insert(stream.end(), c.pieces[i].begin(), c.pieces[i].end());
            const int frame = c.frameOf[i];
            if (frame < 0) continue;
            if (static_cast<std::size_t>(frame) == expected.size()) expected.push_back({at, 0});
            expected[static_cast<std::size_t>(frame)].size = stream.size() - expected.back().offset;
        }
        EXPECT_EQ(SplitMjpeg(stream.data(), stream.size()), expected);
    }
}

TEST(RecordingTest, RawLengthMustBeAWholeNumberOfFrames)
{
    const RecordingName yuyv{RecordingFormat::Yuyv, 6, 4, 30};
    const RecordingName nv12{RecordingFormat::Nv12, 6, 4, 30};
    EXPECT_EQ(RawFrameBytes(yuyv), 48u);
    EXPECT_EQ(RawFrameBytes(nv12), 36u);
    EXPECT_EQ(RawFrameCount(3 * 48, 48), 3u);
    EXPECT_EQ(RawFrameCount(3 * 48 + 1, 48), std::nullopt);
    EXPECT_EQ(RawFrameCount(47, 48), std::nullopt);

    const Bytes bytes(3 * 36 + 5);
    std::string reason;
    const auto frames = ListFrames(nv12, bytes.data(), 3 * 36, &reason);
    EXPECT_EQ(frames, (std::vector<FrameSpan>{{0, 36}, {36, 36}, {72, 36}}));
    EXPECT_TRUE(ListFrames(nv12, bytes.data(), bytes.size(), &reason).empty());
    EXPECT_NE(reason.find("not a whole number of frames of 36 bytes"), std::string::npos) << reason;
    EXPECT_TRUE(ListFrames(yuyv, bytes.data(), 0, &reason).empty());
    EXPECT_EQ(reason, "no frame in it");
    const RecordingName mjpeg{RecordingFormat::Mjpeg, 6, 4, 30};
    EXPECT_TRUE(ListFrames(mjpeg, bytes.data(), bytes.size(), &reason).empty());
    EXPECT_EQ(reason, "no frame in it");
}

// Times in tenths of an interval after the first read.
TEST(RecordingTest, StreamClockHandsOutTheNewestFrameDueOnItsBeat)
{
    const auto interval = FrameInterval(100, 1);
    ASSERT_EQ(interval, 10ms);
    const StreamClock::Clock::time_point t0{1h};
    const auto at = [&](int tenths) { return t0 + interval * tenths / 10; };
    struct Read {
        int tenths;
        std::optional<int> dueTenths;  // none: a stream tick
        std::int64_t index = 0;
    };
    const Read reads[] = {
        {0, 0, 0},    // the first read: a frame now
        {5, {}},      // between two frames
        {15, 10, 1},  // late: the frame due before, on the beat
        {19, {}},     // the next not due yet
        {52, 50, 5},  // fell behind: the newest frame, the missed ones gone
        {60, 60, 6},  // on time
        {61, {}},     // the next not due yet
    };
    StreamClock clock;
    for (const Read& r : reads) {
        SCOPED_TRACE(r.tenths);
        const auto due = clock.Next(interval, at(r.tenths));
        ASSERT_EQ(due.has_value(), r.dueTenths.has_value());
        if (!due) continue;
        EXPECT_EQ(due->time, at(*r.dueTenths));
        EXPECT_EQ(due->index, r.index);
    }
    // Another rate (a new mode) starts afresh.
    const auto due = clock.Next(2 * interval, at(63));
    ASSERT_TRUE(due);
    EXPECT_EQ(due->time, at(63));
    EXPECT_EQ(due->index, 0);
}

}  // namespace
