// Camera frames to bitmaps for painting. Each function checks its input
// before it allocates anything and converts or decodes straight into the
// bitmap's pixels where the toolkit keeps them as R, G, B rows (GTK 3), into
// a wxImage turned into a bitmap elsewhere. Any failure gives an empty bitmap
// (not IsOk()); nothing throws, logs or reads outside [data, data + length).
//
// The bitmaps these functions return may be ones they returned before, once
// every copy of those has been let go: the pixel buffers of a stream of
// frames are reused instead of allocated (and faulted in) for each frame. A
// bitmap somebody still holds is never reused, so a held picture never
// changes and two held pictures are never the same object. Call them on the
// toolkit's thread only.
//
// The byte layouts, guards and edge rules are those of PixelConvert.h.
#pragma once

#include "PixelConvert/JpegDecoder.h"
#include "PixelConvert/PixelConvert.h"

#include <cstdint>

#include <wx/bitmap.h>

// RGB32 and ARGB32 frames (B, G, R, ignored byte); a negative stride is a
// bottom-up frame.
wxBitmap ConvertRgb32(const std::uint8_t* data, std::uint64_t length, std::int32_t width,
                      std::int32_t height, std::int32_t stride);
// RGB24 frames (B, G, R); a negative stride is a bottom-up frame.
wxBitmap ConvertRgb24(const std::uint8_t* data, std::uint64_t length, std::int32_t width,
                      std::int32_t height, std::int32_t stride);
wxBitmap ConvertNv12(const std::uint8_t* data, std::uint64_t length, std::int32_t width,
                     std::int32_t height, std::int32_t stride);
wxBitmap ConvertYuy2(const std::uint8_t* data, std::uint64_t length, std::int32_t width,
                     std::int32_t height, std::int32_t stride);
wxBitmap ConvertUyvy(const std::uint8_t* data, std::uint64_t length, std::int32_t width,
                     std::int32_t height, std::int32_t stride);

// One motion-JPEG frame; the size comes from the JPEG data. Frames without
// Huffman tables decode with the standard ones; a frame whose picture is not
// all there (cut short, damaged scan data) gives an empty bitmap. The picture comes out smaller than the frame when the
// decoder can make a smaller size directly and accept takes it (it is to be
// shown no larger): fewer pixels decoded, and fewer to shrink when painting.
wxBitmap DecodeMjpeg(const std::uint8_t* data, std::uint64_t length,
                     const pixelconvert::ReducedSizeFilter& accept = {});

// A frame as the camera delivers it, for the frame timer: ConvertFrameWith
// (PixelConvert.h) into a bitmap.
wxBitmap ConvertFrame(pixelconvert::FrameFormat format, const std::uint8_t* data,
                      std::uint64_t length, std::int32_t width, std::int32_t height,
                      std::int32_t stride, const pixelconvert::ReducedSizeFilter& accept = {});
