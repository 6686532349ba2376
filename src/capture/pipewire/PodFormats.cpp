/*
 * Translates between SPA video format pods and the program's V4L2-style device modes in both
 * directions. Reading goes through VideoSubtypeOf, then PixelFormatsOf, SizesOf and IntervalsOf,
 * each giving nothing for a value it cannot read. ModesOfFormatParam then multiplies their lists
 * into modes, while ModeOfFormat takes the first value of each property of a negotiated Format.
 * Writing goes through BuildExactParam and BuildCatchAllParam. BuildConnectParams records their
 * builder offsets and turns them into pointers only once all building is done. kRawFormats is the
 * single table that both format conversions and the catch-all's list of raw formats rest on.
 */
#include "PodFormats.h"

#include "PodReading.h"

#include <linux/videodev2.h>
#include <spa/buffer/buffer.h>
#include <spa/param/buffers.h>
#include <spa/param/format.h>
#include <spa/param/param.h>
#include <spa/param/video/raw.h>
#include <spa/pod/builder.h>

#include <algorithm>
#include <array>

namespace capture::pipewire {

namespace {

struct FormatPair {
    std::uint32_t video;  // SPA raw video format
    std::uint32_t pixel;  // V4L2 pixel format with the same bytes
};

// SPA names raw formats by their bytes in memory, as V4L2's newer names do:
// BGRx is B, G, R, X (XBGR32) and BGRA is B, G, R, A (ABGR32).
constexpr std::array<FormatPair, 6> kRawFormats{{
    {SPA_VIDEO_FORMAT_YUY2, V4L2_PIX_FMT_YUYV},
    {SPA_VIDEO_FORMAT_UYVY, V4L2_PIX_FMT_UYVY},
    {SPA_VIDEO_FORMAT_NV12, V4L2_PIX_FMT_NV12},
    {SPA_VIDEO_FORMAT_BGRx, V4L2_PIX_FMT_XBGR32},
    {SPA_VIDEO_FORMAT_BGRA, V4L2_PIX_FMT_ABGR32},
    {SPA_VIDEO_FORMAT_BGR, V4L2_PIX_FMT_BGR24},
}};

// The largest frame the catch-all params accept, and the fastest rate.
constexpr std::uint32_t kMaxSide = 16384;
// A rate in frames per second, so 1000 allows intervals down to 1/1000 s; hasRate and the
// framerate range below both use it.
constexpr std::uint32_t kMaxRate = 1000;
// Defaults of the catch-alls where the preferred mode has none.
constexpr spa_rectangle kDefaultSize{640, 480};
constexpr spa_fraction kDefaultRate{30, 1};

// The first value of an Id pod, which for a choice is its default; nothing when the pod is absent,
// of another type or too short.
std::optional<std::uint32_t> IdOf(const spa_pod* value)
{
    const std::optional<PodValues> values = ValuesOf(value, SPA_TYPE_Id, sizeof(std::uint32_t));
    if (!values) return std::nullopt;
    return values->At<std::uint32_t>(0);
}

// The values one may pick: an enum's alternatives (its default alone when
// it lists none), or the one value otherwise. At most kMaxAlternatives: any
// local program may publish a node, and a camera lists far fewer.
template <typename T>
std::vector<T> Alternatives(const PodValues& values)
{
    std::vector<T> picked;
    // Index 0 of an enum is its default and the alternatives follow it, so listing starts at 1.
    // The bound is kMaxAlternatives + 1 because index 0 is skipped: an enum of 70 values gives
    // indices 1 to 64, that is 64 values. An enum holding its default alone, or a single value,
    // gives index 0.
    if (values.choice == SPA_CHOICE_Enum && values.count > 1) {
        const std::uint32_t count = std::min(values.count, kMaxAlternatives + 1);
        for (std::uint32_t i = 1; i < count; ++i) picked.push_back(values.At<T>(i));
    } else {
        picked.push_back(values.At<T>(0));
    }
    return picked;
}

// A rate is frames per second and an interval is seconds per frame, so the fraction flips: rate
// 30/1 gives numerator 1, denominator 30. Either part zero gives the empty interval, the unknown
// one.
v4l2::Interval IntervalOfRate(spa_fraction rate)
{
    if (rate.num == 0 || rate.denom == 0) return {};
    return {rate.denom, rate.num};
}

std::optional<std::vector<std::uint32_t>> PixelFormatsOf(const spa_pod* param,
                                                         std::uint32_t subtype)
{
    // Motion JPEG carries no format property; its subtype alone names it.
    if (subtype == SPA_MEDIA_SUBTYPE_mjpg) return std::vector<std::uint32_t>{V4L2_PIX_FMT_MJPEG};
    if (subtype != SPA_MEDIA_SUBTYPE_raw) return std::nullopt;
    const std::optional<PodValues> values =
        ValuesOf(PropValue(param, SPA_FORMAT_VIDEO_format), SPA_TYPE_Id, sizeof(std::uint32_t));
    // Only a single value or an enum can be listed as formats; a range or flags choice of formats
    // makes the param unreadable.
    if (!values || (values->choice != SPA_CHOICE_None && values->choice != SPA_CHOICE_Enum)) {
        return std::nullopt;
    }
    std::vector<std::uint32_t> formats;
    for (const std::uint32_t format : Alternatives<std::uint32_t>(*values)) {
        const std::uint32_t pixel = PixelFormatOfVideoFormat(format);
        // Formats missing from kRawFormats map to 0 and are dropped, and a repeated one, such as
        // an enum's default listed again, is kept once.
        if (pixel != 0 && std::find(formats.begin(), formats.end(), pixel) == formats.end()) {
            formats.push_back(pixel);
        }
    }
    return formats;
}

std::optional<std::vector<v4l2::FrameSize>> SizesOf(const spa_pod* value)
{
    const std::optional<PodValues> values =
        ValuesOf(value, SPA_TYPE_Rectangle, sizeof(spa_rectangle));
    if (!values) return std::nullopt;
    std::vector<v4l2::FrameSize> sizes;
    switch (values->choice) {
    case SPA_CHOICE_None:
    case SPA_CHOICE_Enum:
        for (const spa_rectangle size : Alternatives<spa_rectangle>(*values)) {
            // Zero sizes are dropped; an empty list still counts as read and simply yields no
            // modes.
            if (size.width != 0 && size.height != 0) sizes.push_back({size.width, size.height});
        }
        return sizes;
    case SPA_CHOICE_Range:
    case SPA_CHOICE_Step: {
        // A range needs its default, minimum and maximum, and a step also needs its step at index
        // 3; fewer values make the whole param unreadable.
        if (values->count < (values->choice == SPA_CHOICE_Step ? 4u : 3u)) return std::nullopt;
        const auto min = values->At<spa_rectangle>(1);
        const auto max = values->At<spa_rectangle>(2);
        sizes = v4l2::SizesOfRange({{min.width, min.height}, {max.width, max.height}});
        if (values->choice == SPA_CHOICE_Step) {
            // Negotiation takes a size on a step when the step divides the
            // size itself, not its distance from the minimum (the V4L2 node
            // writes its maximum where the step belongs, which leaves the maximum).
            const auto step = values->At<spa_rectangle>(3);
            // A zero step on one side leaves that side unfiltered. For example, a step of 16x8
            // keeps 640x480, since 640 % 16 and 480 % 8 are both 0, but drops 650x480.
            std::erase_if(sizes, [step](const v4l2::FrameSize& size) {
                return (step.width != 0 && size.width % step.width != 0) ||
                       (step.height != 0 && size.height % step.height != 0);
            });
        }
        return sizes;
    }
    default: return std::nullopt;
    }
}

// Absent: one unknown interval. Malformed: nothing.
std::optional<std::vector<v4l2::Interval>> IntervalsOf(const spa_pod* value)
{
    if (value == nullptr) return std::vector<v4l2::Interval>{{}};
    const std::optional<PodValues> values =
        ValuesOf(value, SPA_TYPE_Fraction, sizeof(spa_fraction));
    if (!values) return std::nullopt;
    std::vector<v4l2::Interval> intervals;
    switch (values->choice) {
    case SPA_CHOICE_None:
    case SPA_CHOICE_Enum:
        for (const spa_fraction rate : Alternatives<spa_fraction>(*values)) {
            const v4l2::Interval interval = IntervalOfRate(rate);
            // The same rate listed twice, such as an enum's default repeated among its
            // alternatives, is kept once.
            if (std::find(intervals.begin(), intervals.end(), interval) == intervals.end()) {
                intervals.push_back(interval);
            }
        }
        return intervals;
    case SPA_CHOICE_Range:
    case SPA_CHOICE_Step:
        // Only the minimum and maximum are read, so a step choice reads like a range and its step
        // is ignored.
        if (values->count < 3) return std::nullopt;
        // The V4L2 node writes a continuous range fastest first; the order does not matter here.
        intervals = v4l2::IntervalsOfRange(IntervalOfRate(values->At<spa_fraction>(1)),
                                           IntervalOfRate(values->At<spa_fraction>(2)));
        // A range that v4l2::IntervalsOfRange narrows to nothing still gives one unknown interval.
        // Without it, the product in ModesOfFormatParam would be empty and every size of the param
        // would be lost.
        if (intervals.empty()) intervals.push_back({});
        return intervals;
    default: return std::nullopt;
    }
}

// The media subtype of a video format param; nothing for another media type.
std::optional<std::uint32_t> VideoSubtypeOf(const spa_pod* param)
{
    // Anything other than a Format object is not a video format param.
    if (param == nullptr || !spa_pod_is_object_type(param, SPA_TYPE_OBJECT_Format)) {
        return std::nullopt;
    }
    const std::optional<std::uint32_t> type = IdOf(PropValue(param, SPA_FORMAT_mediaType));
    // A missing or unreadable media type is nullopt, which compares unequal to video and rejects
    // the param as well.
    if (type != SPA_MEDIA_TYPE_video) return std::nullopt;
    return IdOf(PropValue(param, SPA_FORMAT_mediaSubtype));
}

// The media type and subtype are written as fixed Ids under props without flags, shared by both
// kinds of EnumFormat param.
void AddMediaType(spa_pod_builder* builder, std::uint32_t subtype)
{
    spa_pod_builder_prop(builder, SPA_FORMAT_mediaType, 0);
    spa_pod_builder_id(builder, SPA_MEDIA_TYPE_video);
    spa_pod_builder_prop(builder, SPA_FORMAT_mediaSubtype, 0);
    spa_pod_builder_id(builder, subtype);
}

// Each property holds one fixed value, so this param matches only a node that offers exactly this
// mode. Raw modes add their SPA format, while motion JPEG is named by its subtype alone.
void BuildExactParam(const v4l2::DeviceMode& mode, std::uint32_t subtype, std::uint32_t videoFormat,
                     spa_pod_builder* builder)
{
    spa_pod_frame frame;
    spa_pod_builder_push_object(builder, &frame, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
    AddMediaType(builder, subtype);
    if (subtype == SPA_MEDIA_SUBTYPE_raw) {
        spa_pod_builder_prop(builder, SPA_FORMAT_VIDEO_format, 0);
        spa_pod_builder_id(builder, videoFormat);
    }
    spa_pod_builder_prop(builder, SPA_FORMAT_VIDEO_size, 0);
    spa_pod_builder_rectangle(builder, mode.size.width, mode.size.height);
    // An unknown interval leaves the framerate property out rather than writing a zero fraction.
    if (mode.interval.numerator != 0 && mode.interval.denominator != 0) {
        spa_pod_builder_prop(builder, SPA_FORMAT_VIDEO_framerate, 0);
        // The interval flips back into a rate: interval 1/30 is written as 30/1.
        spa_pod_builder_fraction(builder, mode.interval.denominator, mode.interval.numerator);
    }
    spa_pod_builder_pop(builder, &frame);
}

// Any size and rate of the family; the preferred mode's values are the
// defaults, which fixation picks where they are allowed.
void BuildCatchAllParam(const v4l2::DeviceMode& preferred, std::uint32_t subtype,
                        spa_pod_builder* builder)
{
    spa_pod_frame frame;
    spa_pod_frame choice;
    spa_pod_builder_push_object(builder, &frame, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
    AddMediaType(builder, subtype);
    if (subtype == SPA_MEDIA_SUBTYPE_raw) {
        const std::uint32_t preferredFormat = VideoFormatOfPixelFormat(preferred.pixelFormat);
        spa_pod_builder_prop(builder, SPA_FORMAT_VIDEO_format, 0);
        // The enum's first value is its default: the preferred format when kRawFormats knows it,
        // otherwise the table's first entry. The whole table follows, so the default appears
        // twice, in the layout Alternatives reads, with the default first and the alternatives
        // after it.
        spa_pod_builder_push_choice(builder, &choice, SPA_CHOICE_Enum, 0);
        spa_pod_builder_id(builder, preferredFormat != 0 ? preferredFormat : kRawFormats[0].video);
        for (const FormatPair& format : kRawFormats) spa_pod_builder_id(builder, format.video);
        spa_pod_builder_pop(builder, &choice);
    }

    // The preferred size becomes the range's default only when it lies within the range's own
    // bounds, 1 to kMaxSide on each side; otherwise 640x480 is the default.
    const bool hasSize = preferred.size.width != 0 && preferred.size.height != 0 &&
                         preferred.size.width <= kMaxSide && preferred.size.height <= kMaxSide;
    spa_pod_builder_prop(builder, SPA_FORMAT_VIDEO_size, 0);
    spa_pod_builder_push_choice(builder, &choice, SPA_CHOICE_Range, 0);
    if (hasSize) {
        spa_pod_builder_rectangle(builder, preferred.size.width, preferred.size.height);
    } else {
        spa_pod_builder_rectangle(builder, kDefaultSize.width, kDefaultSize.height);
    }
    // Range order is default, minimum, maximum, so the size range spans 1x1 to kMaxSide x
    // kMaxSide.
    spa_pod_builder_rectangle(builder, 1, 1);
    spa_pod_builder_rectangle(builder, kMaxSide, kMaxSide);
    spa_pod_builder_pop(builder, &choice);

    const v4l2::Interval interval = preferred.interval;
    // The preferred rate, denominator over numerator frames per second, must not exceed kMaxRate.
    // The product is taken in 64 bits, so a large numerator cannot wrap. For example, interval
    // 1/30 passes because 30 <= 1000 * 1, while 1/2000 fails and 30/1 becomes the default.
    const bool hasRate =
        interval.numerator != 0 && interval.denominator != 0 &&
        interval.denominator <= static_cast<std::uint64_t>(kMaxRate) * interval.numerator;
    spa_pod_builder_prop(builder, SPA_FORMAT_VIDEO_framerate, 0);
    spa_pod_builder_push_choice(builder, &choice, SPA_CHOICE_Range, 0);
    if (hasRate) {
        spa_pod_builder_fraction(builder, interval.denominator, interval.numerator);
    } else {
        spa_pod_builder_fraction(builder, kDefaultRate.num, kDefaultRate.denom);
    }
    // The framerate range runs from 0/1 to kMaxRate/1 frames per second.
    spa_pod_builder_fraction(builder, 0, 1);
    spa_pod_builder_fraction(builder, kMaxRate, 1);
    spa_pod_builder_pop(builder, &choice);

    spa_pod_builder_pop(builder, &frame);
}

}  // namespace

// Linear search of the six pairs; 0 for any format outside the table.
std::uint32_t PixelFormatOfVideoFormat(std::uint32_t spaVideoFormat)
{
    for (const FormatPair& format : kRawFormats) {
        if (format.video == spaVideoFormat) return format.pixel;
    }
    return 0;
}

std::uint32_t VideoFormatOfPixelFormat(std::uint32_t pixelFormat)
{
    // The older name of the B, G, R, X layout stands for the same bytes.
    if (pixelFormat == V4L2_PIX_FMT_BGR32) return SPA_VIDEO_FORMAT_BGRx;
    for (const FormatPair& format : kRawFormats) {
        if (format.pixel == pixelFormat) return format.video;
    }
    return SPA_VIDEO_FORMAT_UNKNOWN;
}

// Empty for a param that is not video, has an unknown subtype, or has any of the three properties
// unreadable.
std::vector<v4l2::DeviceMode> ModesOfFormatParam(const spa_pod* param)
{
    const std::optional<std::uint32_t> subtype = VideoSubtypeOf(param);
    if (!subtype) return {};
    const auto formats = PixelFormatsOf(param, *subtype);
    const auto sizes = SizesOf(PropValue(param, SPA_FORMAT_VIDEO_size));
    const auto intervals = IntervalsOf(PropValue(param, SPA_FORMAT_VIDEO_framerate));
    // One unreadable property discards the whole param, not just the modes that would use it.
    if (!formats || !sizes || !intervals) return {};

    std::vector<v4l2::DeviceMode> modes;
    for (const std::uint32_t format : *formats) {
        for (const v4l2::FrameSize& size : *sizes) {
            for (const v4l2::Interval& interval : *intervals) {
                // The cap sits inside the loops, so the first kMaxModes are kept in format, size,
                // rate order. For example, one format with 64 sizes and 64 intervals would give
                // 4096 modes, and only 1024 are kept.
                if (modes.size() == kMaxModes) return modes;
                modes.push_back({format, size, interval});
            }
        }
    }
    return modes;
}

std::optional<std::uint32_t> ChunkStride(std::uint32_t pixelFormat, v4l2::FrameSize size,
                                         std::int32_t stride, std::uint32_t chunkSize)
{
    // Bytes per pixel in the first plane; rows of all planes, in first-plane rows.
    std::uint64_t pixelBytes = 0;
    // Most formats have one plane, so the rows are the frame's height.
    std::uint64_t rows = size.height;
    switch (pixelFormat) {
    case V4L2_PIX_FMT_YUYV:
    case V4L2_PIX_FMT_UYVY: pixelBytes = 2; break;
    case V4L2_PIX_FMT_NV12:
        pixelBytes = 1;
        // NV12 is a full-height luma plane followed by a chroma plane of half as many rows,
        // rounded up, with the same byte width. A 480-row frame therefore spans 480 + 240 = 720
        // rows, and a 481-row one spans 722.
        rows = std::uint64_t{size.height} + (size.height + 1) / 2;
        break;
    case V4L2_PIX_FMT_XBGR32:
    case V4L2_PIX_FMT_ABGR32:
    case V4L2_PIX_FMT_BGR32: pixelBytes = 4; break;
    case V4L2_PIX_FMT_BGR24: pixelBytes = 3; break;
    default: return std::nullopt;
    }
    // Checked after the switch, so motion JPEG and unknown formats give nothing whatever their
    // stride.
    if (stride <= 0 || size.width == 0 || size.height == 0) return std::nullopt;
    const auto row = static_cast<std::uint64_t>(stride);
    // A row shorter than its pixels cannot be: for example, YUYV at width 640 needs a stride of at
    // least 1280.
    if (row < pixelBytes * size.width) return std::nullopt;
    // The last row needs only its pixels, not the padding after them.
    if (row * (rows - 1) + pixelBytes * size.width > chunkSize) return std::nullopt;
    return static_cast<std::uint32_t>(stride);
}

std::optional<v4l2::DeviceMode> ModeOfFormat(const spa_pod* format)
{
    const std::optional<std::uint32_t> subtype = VideoSubtypeOf(format);
    if (!subtype) return std::nullopt;

    v4l2::DeviceMode mode;
    if (*subtype == SPA_MEDIA_SUBTYPE_mjpg) {
        mode.pixelFormat = V4L2_PIX_FMT_MJPEG;
    } else if (*subtype == SPA_MEDIA_SUBTYPE_raw) {
        const std::optional<std::uint32_t> video = IdOf(PropValue(format, SPA_FORMAT_VIDEO_format));
        if (!video) return std::nullopt;
        mode.pixelFormat = PixelFormatOfVideoFormat(*video);
        // A raw format outside the table is refused rather than reported with pixel format 0.
        if (mode.pixelFormat == 0) return std::nullopt;
    } else {
        return std::nullopt;
    }

    // A negotiated format holds one value each; a choice left in it stands for its default.
    const std::optional<PodValues> size = ValuesOf(PropValue(format, SPA_FORMAT_VIDEO_size),
                                                   SPA_TYPE_Rectangle, sizeof(spa_rectangle));
    if (!size) return std::nullopt;
    const auto rectangle = size->At<spa_rectangle>(0);
    if (rectangle.width == 0 || rectangle.height == 0) return std::nullopt;
    mode.size = {rectangle.width, rectangle.height};

    // Without a framerate property, mode.interval stays as constructed; a readable one flips into
    // an interval.
    if (const spa_pod* rate = PropValue(format, SPA_FORMAT_VIDEO_framerate)) {
        const std::optional<PodValues> values =
            ValuesOf(rate, SPA_TYPE_Fraction, sizeof(spa_fraction));
        if (!values) return std::nullopt;
        mode.interval = IntervalOfRate(values->At<spa_fraction>(0));
    }
    return mode;
}

std::vector<const spa_pod*> BuildConnectParams(const v4l2::DeviceMode& preferred,
                                               spa_pod_builder* builder)
{
    // Offsets rather than pointers are kept here; the comment before the final loop says why.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> built;  // offset, end
    const bool mjpeg = preferred.pixelFormat == V4L2_PIX_FMT_MJPEG;
    const std::uint32_t videoFormat = VideoFormatOfPixelFormat(preferred.pixelFormat);
    // The exact param needs a format it can name, either motion JPEG or a raw format in the table,
    // and a nonzero size. For example, a YUYV 1280x720 preference gives three params: exact raw,
    // catch-all raw, catch-all motion JPEG. An unknown format gives only the two catch-alls.
    if ((mjpeg || videoFormat != 0) && preferred.size.width != 0 && preferred.size.height != 0) {
        const std::uint32_t offset = BuilderOffset(builder);
        BuildExactParam(preferred, mjpeg ? SPA_MEDIA_SUBTYPE_mjpg : SPA_MEDIA_SUBTYPE_raw,
                        videoFormat, builder);
        built.emplace_back(offset, BuilderOffset(builder));
    }
    // The preferred mode's family first, so that a node that cannot give the
    // exact mode at least keeps it.
    const std::array<std::uint32_t, 2> families =
        mjpeg ? std::array<std::uint32_t, 2>{SPA_MEDIA_SUBTYPE_mjpg, SPA_MEDIA_SUBTYPE_raw}
              : std::array<std::uint32_t, 2>{SPA_MEDIA_SUBTYPE_raw, SPA_MEDIA_SUBTYPE_mjpg};
    for (const std::uint32_t subtype : families) {
        const std::uint32_t offset = BuilderOffset(builder);
        BuildCatchAllParam(preferred, subtype, builder);
        built.emplace_back(offset, BuilderOffset(builder));
    }

    std::vector<const spa_pod*> params;
    // Taken once building is over: a growing builder may have moved its buffer.
    for (const auto& [offset, end] : built) {
        // A param whose end lies past the buffer is dropped. Ends grow in build order, so a small
        // buffer loses the last params first.
        if (const spa_pod* param = BuiltPod(builder, offset, end)) params.push_back(param);
    }
    return params;
}

const spa_pod* BuildBuffersParam(spa_pod_builder* builder)
{
    const std::uint32_t offset = BuilderOffset(builder);
    spa_pod_frame frame;
    spa_pod_builder_push_object(builder, &frame, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers);
    // Buffer count is a range with default 4, minimum 2 and maximum 64. dataType is a flags choice
    // with one bit per accepted data type.
    spa_pod_builder_add(builder,                                                       //
                        SPA_PARAM_BUFFERS_buffers, SPA_POD_CHOICE_RANGE_Int(4, 2, 64),  //
                        SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),                      //
                        SPA_PARAM_BUFFERS_dataType,
                        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd) | (1 << SPA_DATA_DmaBuf)),
                        0);
    spa_pod_builder_pop(builder, &frame);
    // Null through BuiltPod when the object ran past the buffer.
    return BuiltPod(builder, offset, BuilderOffset(builder));
}

}  // namespace capture::pipewire
