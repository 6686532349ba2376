/*
 * Tests the bridge between device modes and attribute-store media types. DescribeMode and
 * DescribeFormat write the attributes, and ReadModeRequest reads back only those that are set.
 * FindRequestedMode picks an index in a mode list and falls back on the current interval when the
 * request names no rate.
 */
#include "MediaTypes.h"

#include <gtest/gtest.h>
#include <linux/videodev2.h>

using namespace capture;
using namespace capture::v4l2;

namespace {

// Shared mode table; the index comments are the values the selection tests expect back.
const std::vector<DeviceMode> kModes{
    {V4L2_PIX_FMT_YUYV, {640, 480}, {1, 30}},    // 0
    {V4L2_PIX_FMT_YUYV, {640, 480}, {1, 15}},    // 1
    {V4L2_PIX_FMT_YUYV, {1280, 720}, {1, 10}},   // 2
    {V4L2_PIX_FMT_MJPEG, {1280, 720}, {1, 30}},  // 3
    {V4L2_PIX_FMT_XBGR32, {640, 480}, {1, 15}},  // 4
    {V4L2_PIX_FMT_XBGR32, {640, 480}, {1, 30}},  // 5
    {V4L2_PIX_FMT_BGR32, {320, 240}, {1, 30}},   // 6
    {V4L2_PIX_FMT_GREY, {640, 480}, {}},         // 7: no interval listed
};

ModeRequest Rgb32Output(std::uint32_t width, std::uint32_t height)
{
    return {kMediaTypeVideo, kSubtypeRgb32, PackPair(width, height), std::nullopt};
}

TEST(MediaTypes, NativeTypeDescribesTheMode)
{
    AttributeStore type;
    // Mode 3 is MJPEG 1280x720 at 1/30, so its rate reads as PackPair(30, 1), and a type built
    // from a mode carries no DefaultStride.
    DescribeMode(kModes[3], &type);
    Guid guid;
    std::uint64_t pair = 0;
    std::uint32_t stride = 0;
    ASSERT_EQ(type.GetGUID(Key::MajorType, &guid), kOk);
    EXPECT_EQ(guid, kMediaTypeVideo);
    ASSERT_EQ(type.GetGUID(Key::Subtype, &guid), kOk);
    EXPECT_EQ(guid, kSubtypeMjpg);
    ASSERT_EQ(type.GetUINT64(Key::FrameSize, &pair), kOk);
    EXPECT_EQ(pair, PackPair(1280, 720));
    ASSERT_EQ(type.GetUINT64(Key::FrameRate, &pair), kOk);
    EXPECT_EQ(pair, PackPair(30, 1));
    EXPECT_EQ(type.GetUINT32(Key::DefaultStride, &stride), kAttributeNotFound);

    AttributeStore rateless;
    // Mode 7 lists no interval, so no FrameRate attribute is written at all.
    DescribeMode(kModes[7], &rateless);
    EXPECT_EQ(rateless.GetUINT64(Key::FrameRate, &pair), kAttributeNotFound);
}

TEST(MediaTypes, CurrentFormatHasStrideOnlyWhenUncompressed)
{
    // The stride is the format's given bytes per line, not one worked out from the width: 641
    // pixels at 4 bytes would be 2564, yet the padded 2568 is reported. Compressed formats get no
    // stride even when one is given, as the H264 case with 640 shows.
    const std::tuple<CurrentFormat, std::optional<std::uint32_t>> cases[] = {
        {{V4L2_PIX_FMT_YUYV, {640, 480}, 1280, {1, 30}}, 1280u},
        {{V4L2_PIX_FMT_XBGR32, {641, 480}, 2568, {1, 30}}, 2568u},  // padded rows
        {{V4L2_PIX_FMT_MJPEG, {640, 480}, 0, {1, 30}}, std::nullopt},
        {{V4L2_PIX_FMT_H264, {640, 480}, 640, {1, 30}}, std::nullopt},
    };
    for (const auto& [format, stride] : cases) {
        SCOPED_TRACE(testing::Message() << "pixel format 0x" << std::hex << format.pixelFormat);
        AttributeStore type;
        DescribeFormat(format, &type);
        std::uint32_t reported = 0;
        const HResult hr = type.GetUINT32(Key::DefaultStride, &reported);
        if (stride) {
            ASSERT_EQ(hr, kOk);
            EXPECT_EQ(reported, *stride);
        } else {
            EXPECT_EQ(hr, kAttributeNotFound);
        }
        std::uint64_t size = 0;
        ASSERT_EQ(type.GetUINT64(Key::FrameSize, &size), kOk);
        EXPECT_EQ(size, PackPair(format.size.width, format.size.height));
    }
}

TEST(MediaTypes, EveryNativeTypeSelectsItsOwnMode)
{
    for (std::size_t index = 0; index < kModes.size(); ++index) {
        SCOPED_TRACE(index);
        AttributeStore type;
        DescribeMode(kModes[index], &type);
        // Each description, read back, must select its own index. Modes 4 and 5 differ only in
        // rate, so the rate in the type must win over the current 1/30.
        EXPECT_EQ(FindRequestedMode(kModes, ReadModeRequest(type), {1, 30}), index);
    }
}

struct RequestCase {
    const char* name;
    ModeRequest request;
    Interval current;
    std::optional<std::size_t> chosen;
};

TEST(MediaTypes, RequestSelectsTheMatchingMode)
{
    // RGB32 640x480 matches the XBGR32 modes 4 and 5. The current interval picks between them, and
    // an unmatched current interval falls to the first, 4. 1280x720 has no RGB32-layout mode, so
    // nothing is chosen. An explicit rate is compared by value, so 60/2 matches the 1/30 of mode
    // 0, but it is not relaxed: 30 at 1280x720 YUYV finds only 1/10 and fails. A subtype is
    // required, while a major type is only checked when present.
    const RequestCase cases[] = {
        {"RGB32 output keeps the current rate", Rgb32Output(640, 480), {1, 30}, 5},
        {"RGB32 output at another current rate", Rgb32Output(640, 480), {1, 15}, 4},
        {"RGB32 output, rate not offered: first of the size", Rgb32Output(640, 480), {1, 60}, 4},
        {"RGB32 output from the BGR32 layout", Rgb32Output(320, 240), {1, 30}, 6},
        {"RGB32 output refused where only YUYV and MJPEG exist",
         Rgb32Output(1280, 720),
         {1, 10},
         std::nullopt},
        {"RGB32 output refused at a size nothing offers",
         Rgb32Output(800, 600),
         {1, 30},
         std::nullopt},
        {"same rate written differently",
         {kMediaTypeVideo, kSubtypeYuy2, PackPair(640, 480), PackPair(60, 2)},
         {1, 15},
         0},
        {"rate the size does not offer",
         {kMediaTypeVideo, kSubtypeYuy2, PackPair(1280, 720), PackPair(30, 1)},
         {1, 30},
         std::nullopt},
        {"no subtype",
         {kMediaTypeVideo, std::nullopt, PackPair(640, 480), std::nullopt},
         {1, 30},
         std::nullopt},
        {"not video",
         {FourccSubtype(Fourcc('a', 'u', 'd', 's')), kSubtypeYuy2, PackPair(640, 480),
          std::nullopt},
         {1, 30},
         std::nullopt},
        {"subtype alone", {std::nullopt, kSubtypeMjpg, std::nullopt, std::nullopt}, {1, 5}, 3},
    };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FindRequestedMode(kModes, c.request, c.current), c.chosen);
    }
}

TEST(MediaTypes, RequestReadsOnlyTheAttributesSet)
{
    // DefaultStride is set but has no place in the request, and the unset major type and rate stay
    // empty.
    AttributeStore type;
    type.SetGUID(Key::Subtype, kSubtypeRgb32);
    type.SetUINT64(Key::FrameSize, PackPair(640, 480));
    type.SetUINT32(Key::DefaultStride, 2560);
    const ModeRequest request = ReadModeRequest(type);
    EXPECT_FALSE(request.majorType);
    EXPECT_EQ(request.subtype, kSubtypeRgb32);
    EXPECT_EQ(request.frameSize, PackPair(640, 480));
    EXPECT_FALSE(request.frameRate);
}

}  // namespace
