// Which converter each capture subtype goes to.
#include "SubtypeFormat.h"

#include <gtest/gtest.h>

namespace {

using pixelconvert::FrameFormat;

// Each capture subtype must map to its converter's format. ARGB32 shares the Rgb32 converter.
// YV12, H264, the null GUID and the video media-type GUID map to None.
TEST(SubtypeFormat, EachSubtypeGoesToItsConverterAndOthersToNone)
{
    const std::pair<capture::Guid, FrameFormat> cases[] = {
        {capture::kSubtypeRgb32, FrameFormat::Rgb32},
        {capture::kSubtypeArgb32, FrameFormat::Rgb32},
        {capture::kSubtypeRgb24, FrameFormat::Rgb24},
        {capture::kSubtypeNv12, FrameFormat::Nv12},
        {capture::kSubtypeYuy2, FrameFormat::Yuy2},
        {capture::kSubtypeUyvy, FrameFormat::Uyvy},
        {capture::kSubtypeMjpg, FrameFormat::Mjpeg},
        {capture::kSubtypeYv12, FrameFormat::None},
        {capture::kSubtypeH264, FrameFormat::None},
        {capture::kGuidNull, FrameFormat::None},
        {capture::kMediaTypeVideo, FrameFormat::None},
    };
    for (const auto& [subtype, format] : cases) {
        // A failure prints the expected format as an integer, which shows which row of the table
        // failed.
        EXPECT_EQ(FormatOfSubtype(subtype), format) << static_cast<int>(format);
    }
}

}  // namespace
