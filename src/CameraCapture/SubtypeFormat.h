// Where the camera layer meets the converters: the frame layout a capture
// subtype stands for.
#pragma once

#include "PixelConvert/PixelConvert.h"
#include "capture/Capture.h"

// RGB32 and ARGB32 share one converter; YV12, H.264 and anything unknown give None.
inline pixelconvert::FrameFormat FormatOfSubtype(const capture::Guid& subtype)
{
    using namespace capture;
    using pixelconvert::FrameFormat;
    if (subtype == kSubtypeRgb32 || subtype == kSubtypeArgb32) return FrameFormat::Rgb32;
    if (subtype == kSubtypeRgb24) return FrameFormat::Rgb24;
    if (subtype == kSubtypeNv12) return FrameFormat::Nv12;
    if (subtype == kSubtypeYuy2) return FrameFormat::Yuy2;
    if (subtype == kSubtypeUyvy) return FrameFormat::Uyvy;
    if (subtype == kSubtypeMjpg) return FrameFormat::Mjpeg;
    return FrameFormat::None;
}
