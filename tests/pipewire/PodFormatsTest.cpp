/*
 * Tests the PipeWire format helpers that turn SPA format pods into V4L2 device modes and build the
 * params a stream connects with. The helpers under test map raw SPA video format ids to and from
 * V4L2 pixel formats, expand an EnumFormat param into every mode it offers, read one mode from a
 * negotiated Format, check a chunk's stride and build the connect and Buffers params. Each case
 * writes pods with the podtest helpers into a fresh PodBuffer and compares the DeviceMode values
 * that come back. A rate of N/D frames per second becomes the interval {D, N}, and a rate of 0 or
 * no rate becomes an empty interval. Negotiate mimics link negotiation with spa_pod_filter and
 * spa_pod_fixate, so the connect params are checked against the formats a node actually offers.
 */
#include "PodBuilding.h"
#include "capture/pipewire/PodFormats.h"

#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <spa/buffer/buffer.h>
#include <spa/param/buffers.h>
#include <spa/param/format-utils.h>
#include <spa/param/format.h>
#include <spa/param/param.h>
#include <spa/param/video/raw.h>
#include <spa/pod/filter.h>
#include <spa/pod/parser.h>

#include <functional>
#include <ostream>

namespace capture::v4l2 {
// Googletest finds this printer by argument-dependent lookup in the DeviceMode namespace, so
// failing expectations and SCOPED_TRACE show a mode as its fourcc, size and interval in seconds
// instead of raw bytes.
void PrintTo(const DeviceMode& mode, std::ostream* out)
{
    // A V4L2 fourcc keeps its first character in the lowest byte, so the characters are printed
    // from the low byte up.
    const std::uint32_t f = mode.pixelFormat;
    *out << static_cast<char>(f & 0xff) << static_cast<char>(f >> 8 & 0xff)
         << static_cast<char>(f >> 16 & 0xff) << static_cast<char>(f >> 24 & 0xff) << " "
         << mode.size.width << "x" << mode.size.height << " " << mode.interval.numerator << "/"
         << mode.interval.denominator << "s";
}
}  // namespace capture::v4l2

using namespace capture::pipewire;
using capture::v4l2::DeviceMode;
using podtest::Object;
using podtest::PodBuffer;

namespace {

// Short names for the two pixel formats that most expected modes use.
constexpr std::uint32_t kYuyv = V4L2_PIX_FMT_YUYV;
constexpr std::uint32_t kMjpeg = V4L2_PIX_FMT_MJPEG;

// The SPA_POD_Rectangle and SPA_POD_Fraction macros take pointers, so each case keeps these values
// in named locals that live until the builder call returns.
spa_rectangle Size(std::uint32_t width, std::uint32_t height)
{
    return {width, height};
}
spa_fraction Rate(std::uint32_t num, std::uint32_t denom)
{
    return {num, denom};
}

// A video EnumFormat param of subtype, with the props that follow as
// spa_pod_builder_add takes them.
template <typename... Props>
const spa_pod* Video(spa_pod_builder* b, std::uint32_t subtype, Props... props)
{
    // Every EnumFormat case shares this video header; only the subtype and the trailing key/value
    // props change, and a null return means the pod did not fit the builder.
    return Object(b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat,  //
                  SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
                  SPA_POD_Id(subtype), props...);
}

TEST(PodFormats, RawFormatsMapToTheV4l2FormatsOfTheSameBytes)
{
    // Each pair names the same memory layout in both vocabularies, and the loop checks that the
    // mapping works in both directions.
    const std::pair<std::uint32_t, std::uint32_t> shown[] = {
        {SPA_VIDEO_FORMAT_YUY2, V4L2_PIX_FMT_YUYV},   {SPA_VIDEO_FORMAT_UYVY, V4L2_PIX_FMT_UYVY},
        {SPA_VIDEO_FORMAT_NV12, V4L2_PIX_FMT_NV12},   {SPA_VIDEO_FORMAT_BGRx, V4L2_PIX_FMT_XBGR32},
        {SPA_VIDEO_FORMAT_BGRA, V4L2_PIX_FMT_ABGR32}, {SPA_VIDEO_FORMAT_BGR, V4L2_PIX_FMT_BGR24},
    };
    for (const auto& [video, pixel] : shown) {
        // Without this trace, a failing pair would not show which entry of the table broke.
        SCOPED_TRACE(testing::Message() << "SPA video format " << video);
        EXPECT_EQ(PixelFormatOfVideoFormat(video), pixel);
        EXPECT_EQ(VideoFormatOfPixelFormat(pixel), video);
    }
    // The other byte orders (xRGB is X, R, G, B; RGBx is R, G, B, X), planar
    // formats and the encoded ones are left out.
    for (const std::uint32_t video :
         {SPA_VIDEO_FORMAT_xRGB, SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_ARGB, SPA_VIDEO_FORMAT_RGB,
          SPA_VIDEO_FORMAT_I420, SPA_VIDEO_FORMAT_YV12, SPA_VIDEO_FORMAT_ENCODED}) {
        // Zero is the answer for an SPA format that has no V4L2 counterpart.
        EXPECT_EQ(PixelFormatOfVideoFormat(video), 0u) << "SPA video format " << video;
    }
    // The older name of B, G, R, X is asked for as the same bytes.
    EXPECT_EQ(VideoFormatOfPixelFormat(V4L2_PIX_FMT_BGR32), SPA_VIDEO_FORMAT_BGRx);
    // These V4L2 formats are either encoded or use a byte order that has no mapping, so each gives
    // SPA_VIDEO_FORMAT_UNKNOWN.
    for (const std::uint32_t pixel :
         {V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_H264, V4L2_PIX_FMT_RGB24, V4L2_PIX_FMT_XRGB32}) {
        EXPECT_EQ(VideoFormatOfPixelFormat(pixel), SPA_VIDEO_FORMAT_UNKNOWN) << std::hex << pixel;
    }
}

// One table entry: a trace label, a builder that writes a single pod and returns it (null if the
// pod did not fit), and the modes expected from it, in order.
struct ParamCase {
    const char* name;
    std::function<const spa_pod*(spa_pod_builder*)> build;
    std::vector<DeviceMode> modes;
};

// EnumFormat params as the V4L2 node writes them: a discrete size fixed,
// discrete rates an enum with the first repeated as default, a continuous
// size or rate a range (the rate's fastest first), a stepwise one a step.
TEST(PodFormats, EnumFormatParamListsEveryFormatSizeAndRate)
{
    // In an SPA enum choice the first value is the default and the rest are the alternatives. For
    // the discrete rates 30, 30, 15 the expected modes are therefore 1/30 and 1/15, and the
    // default is not counted twice.
    const ParamCase cases[] = {
        {"discrete rates",
         [](spa_pod_builder* b) {
             const auto size = Size(640, 480);
             const auto r30 = Rate(30, 1), r15 = Rate(15, 1);
             return Video(b, SPA_MEDIA_SUBTYPE_raw, SPA_FORMAT_VIDEO_format,
                          SPA_POD_Id(SPA_VIDEO_FORMAT_YUY2), SPA_FORMAT_VIDEO_size,
                          SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate,
                          SPA_POD_CHOICE_ENUM_Fraction(3, &r30, &r30, &r15));
         },
         {{kYuyv, {640, 480}, {1, 30}}, {kYuyv, {640, 480}, {1, 15}}}},
        // With one discrete rate the V4L2 node turns its enum into a choice
        // of none, still holding the rate twice.
        {"one discrete rate",
         [](spa_pod_builder* b) {
             // The start offset is saved before writing so that spa_pod_builder_deref can return
             // the finished object once both frames are popped.
             const std::uint32_t offset = b->state.offset;
             spa_pod_frame object;
             spa_pod_frame rates;
             const auto size = Size(1280, 720);
             spa_pod_builder_push_object(b, &object, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
             spa_pod_builder_add(b, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
                                 SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
                                 SPA_FORMAT_VIDEO_format, SPA_POD_Id(SPA_VIDEO_FORMAT_YUY2),
                                 SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size), 0);
             // The key is written by hand here because the choice's body is assembled value by
             // value below.
             spa_pod_builder_prop(b, SPA_FORMAT_VIDEO_framerate, 0);
             spa_pod_builder_push_choice(b, &rates, SPA_CHOICE_None, 0);
             spa_pod_builder_fraction(b, 10, 1);
             spa_pod_builder_fraction(b, 10, 1);
             spa_pod_builder_pop(b, &rates);
             spa_pod_builder_pop(b, &object);
             return static_cast<const spa_pod*>(spa_pod_builder_deref(b, offset));
         },
         {{kYuyv, {1280, 720}, {1, 10}}}},
        {"enum of formats, the unknown left out",
         [](spa_pod_builder* b) {
             const auto size = Size(320, 240);
             const auto rate = Rate(30, 1);
             // The format enum is YUY2 by default with the alternatives YUY2, I420 and BGRx. I420
             // has no pixel format, so only YUYV and XBGR32 come out, both at 320x240 and 1/30.
             return Video(b, SPA_MEDIA_SUBTYPE_raw, SPA_FORMAT_VIDEO_format,
                          SPA_POD_CHOICE_ENUM_Id(4, SPA_VIDEO_FORMAT_YUY2, SPA_VIDEO_FORMAT_YUY2,
                                                 SPA_VIDEO_FORMAT_I420, SPA_VIDEO_FORMAT_BGRx),
                          SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size),
                          SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate));
         },
         {{kYuyv, {320, 240}, {1, 30}}, {V4L2_PIX_FMT_XBGR32, {320, 240}, {1, 30}}}},
        {"motion JPEG, enum of sizes",
         [](spa_pod_builder* b) {
             const auto hd = Size(1280, 720), vga = Size(640, 480);
             const auto rate = Rate(30, 1);
             // A motion JPEG param carries no format prop, so the pixel format comes from the
             // subtype, with one mode per alternative size.
             return Video(b, SPA_MEDIA_SUBTYPE_mjpg, SPA_FORMAT_VIDEO_size,
                          SPA_POD_CHOICE_ENUM_Rectangle(3, &hd, &hd, &vga),
                          SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate));
         },
         {{kMjpeg, {1280, 720}, {1, 30}}, {kMjpeg, {640, 480}, {1, 30}}}},
        {"continuous size and rate",
         [](spa_pod_builder* b) {
             // A range choice holds a default, a minimum and a maximum. The expected modes show
             // the size range expanded into the sizes 320x240, 640x480, 1280x720 and 1920x1080
             // that fall inside 160x120 to 1920x1080. Each size is paired with the two ends of the
             // rate range, 60 and 5, and the default 25 is not used.
             const auto min = Size(160, 120), max = Size(1920, 1080);
             const auto def = Rate(25, 1), fast = Rate(60, 1), slow = Rate(5, 1);
             return Video(b, SPA_MEDIA_SUBTYPE_raw, SPA_FORMAT_VIDEO_format,
                          SPA_POD_Id(SPA_VIDEO_FORMAT_NV12), SPA_FORMAT_VIDEO_size,
                          SPA_POD_CHOICE_RANGE_Rectangle(&min, &min, &max),
                          SPA_FORMAT_VIDEO_framerate,
                          SPA_POD_CHOICE_RANGE_Fraction(&def, &fast, &slow));
         },
         {{V4L2_PIX_FMT_NV12, {320, 240}, {1, 60}},
          {V4L2_PIX_FMT_NV12, {320, 240}, {1, 5}},
          {V4L2_PIX_FMT_NV12, {640, 480}, {1, 60}},
          {V4L2_PIX_FMT_NV12, {640, 480}, {1, 5}},
          {V4L2_PIX_FMT_NV12, {1280, 720}, {1, 60}},
          {V4L2_PIX_FMT_NV12, {1280, 720}, {1, 5}},
          {V4L2_PIX_FMT_NV12, {1920, 1080}, {1, 60}},
          {V4L2_PIX_FMT_NV12, {1920, 1080}, {1, 5}}}},
        // Negotiation takes a size whose sides the step divides: 1080 is not
        // a multiple of 16.
        {"size step",
         [](spa_pod_builder* b) {
             // The step choice holds a default, a minimum, a maximum and a step, so min appears
             // twice here.
             const auto min = Size(160, 120), max = Size(1920, 1080), step = Size(16, 16);
             const auto rate = Rate(30, 1);
             return Video(b, SPA_MEDIA_SUBTYPE_raw, SPA_FORMAT_VIDEO_format,
                          SPA_POD_Id(SPA_VIDEO_FORMAT_UYVY), SPA_FORMAT_VIDEO_size,
                          SPA_POD_CHOICE_STEP_Rectangle(&min, &min, &max, &step),
                          SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate));
         },
         {{V4L2_PIX_FMT_UYVY, {320, 240}, {1, 30}},
          {V4L2_PIX_FMT_UYVY, {640, 480}, {1, 30}},
          {V4L2_PIX_FMT_UYVY, {1280, 720}, {1, 30}}}},
        // The V4L2 node writes a stepwise size's maximum where the step
        // belongs: negotiation then takes the maximum alone.
        {"size step of the V4L2 node",
         [](spa_pod_builder* b) {
             const auto min = Size(160, 120), max = Size(1280, 720);
             const auto rate = Rate(30, 1);
             return Video(b, SPA_MEDIA_SUBTYPE_raw, SPA_FORMAT_VIDEO_format,
                          SPA_POD_Id(SPA_VIDEO_FORMAT_BGR), SPA_FORMAT_VIDEO_size,
                          SPA_POD_CHOICE_STEP_Rectangle(&min, &min, &max, &max),
                          SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate));
         },
         {{V4L2_PIX_FMT_BGR24, {1280, 720}, {1, 30}}}},
        {"variable rate",
         [](spa_pod_builder* b) {
             const auto size = Size(640, 480);
             // A rate of 0/1 stands for a variable rate and is expected as an empty interval.
             const auto rate = Rate(0, 1);
             return Video(b, SPA_MEDIA_SUBTYPE_raw, SPA_FORMAT_VIDEO_format,
                          SPA_POD_Id(SPA_VIDEO_FORMAT_BGRA), SPA_FORMAT_VIDEO_size,
                          SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate,
                          SPA_POD_Fraction(&rate));
         },
         {{V4L2_PIX_FMT_ABGR32, {640, 480}, {}}}},
        {"no rate",
         [](spa_pod_builder* b) {
             // With no framerate prop at all, the mode still comes out, with an empty interval.
             const auto size = Size(800, 600);
             return Video(b, SPA_MEDIA_SUBTYPE_mjpg, SPA_FORMAT_VIDEO_size,
                          SPA_POD_Rectangle(&size));
         },
         {{kMjpeg, {800, 600}, {}}}},
    };
    // Each case gets its own PodBuffer so that one pod's builder state cannot leak into the next.
    for (const ParamCase& c : cases) {
        SCOPED_TRACE(c.name);
        PodBuffer buffer;
        const spa_pod* param = c.build(&buffer.builder);
        // A null pod means the case outgrew the buffer and cannot test anything.
        ASSERT_NE(param, nullptr);
        EXPECT_EQ(ModesOfFormatParam(param), c.modes);
    }
}

TEST(PodFormats, ParamsThatCannotBeShownGiveNoModes)
{
    // Each pod fails on one condition: a raw format with no mapping, an unhandled subtype, a
    // non-video media type, a raw param lacking its format, a missing size, a size that is not a
    // rectangle, an object that is not a Format, or a pod that is not an object.
    const ParamCase cases[] = {
        {"only an unknown format",
         [](spa_pod_builder* b) {
             const auto size = Size(640, 480);
             return Video(b, SPA_MEDIA_SUBTYPE_raw, SPA_FORMAT_VIDEO_format,
                          SPA_POD_Id(SPA_VIDEO_FORMAT_I420), SPA_FORMAT_VIDEO_size,
                          SPA_POD_Rectangle(&size));
         },
         {}},
        {"H.264",
         [](spa_pod_builder* b) {
             const auto size = Size(640, 480);
             return Video(b, SPA_MEDIA_SUBTYPE_h264, SPA_FORMAT_VIDEO_size,
                          SPA_POD_Rectangle(&size));
         },
         {}},
        {"audio",
         [](spa_pod_builder* b) {
             const auto size = Size(640, 480);
             return Object(b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat,  //
                           SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_audio),
                           SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
                           SPA_FORMAT_VIDEO_format, SPA_POD_Id(SPA_VIDEO_FORMAT_YUY2),
                           SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size));
         },
         {}},
        {"raw without a format",
         [](spa_pod_builder* b) {
             const auto size = Size(640, 480);
             return Video(b, SPA_MEDIA_SUBTYPE_raw, SPA_FORMAT_VIDEO_size,
                          SPA_POD_Rectangle(&size));
         },
         {}},
        {"no size", [](spa_pod_builder* b) { return Video(b, SPA_MEDIA_SUBTYPE_mjpg); }, {}},
        {"size of another type",
         [](spa_pod_builder* b) {
             return Video(b, SPA_MEDIA_SUBTYPE_mjpg, SPA_FORMAT_VIDEO_size, SPA_POD_Int(640));
         },
         {}},
        {"another object",
         [](spa_pod_builder* b) {
             const auto size = Size(640, 480);
             return Object(b, SPA_TYPE_OBJECT_Props, SPA_PARAM_Props,  //
                           SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
                           SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_mjpg),
                           SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size));
         },
         {}},
        {"not an object",
         [](spa_pod_builder* b) {
             // The int pod is written at the builder's current offset and read back from the same
             // offset.
             const std::uint32_t offset = b->state.offset;
             spa_pod_builder_int(b, 7);
             return static_cast<const spa_pod*>(spa_pod_builder_deref(b, offset));
         },
         {}},
    };
    for (const ParamCase& c : cases) {
        SCOPED_TRACE(c.name);
        PodBuffer buffer;
        const spa_pod* param = c.build(&buffer.builder);
        ASSERT_NE(param, nullptr);
        EXPECT_EQ(ModesOfFormatParam(param), c.modes);
        // ModeOfFormat has to refuse the same pods, so both readers are checked on every case.
        EXPECT_EQ(ModeOfFormat(param), std::nullopt);
    }
    // A null param is handled directly: no modes and no mode.
    EXPECT_TRUE(ModesOfFormatParam(nullptr).empty());
    EXPECT_EQ(ModeOfFormat(nullptr), std::nullopt);
}

// A param whose sizes claim more than is there: the size, last in the
// object, is read as absent or unreadable, never past the pod.
TEST(PodFormats, MalformedSizeGivesNoModes)
{
    PodBuffer buffer;
    const auto hd = Size(1280, 720), vga = Size(640, 480);
    const auto rate = Rate(30, 1);
    // The size is put after the framerate so that it is the last prop, and shrinking the object's
    // size cuts into the size choice.
    const spa_pod* param =
        Video(&buffer.builder, SPA_MEDIA_SUBTYPE_mjpg, SPA_FORMAT_VIDEO_framerate,
              SPA_POD_Fraction(&rate), SPA_FORMAT_VIDEO_size,
              SPA_POD_CHOICE_ENUM_Rectangle(3, &hd, &hd, &vga));
    ASSERT_NE(param, nullptr);
    // The undamaged param yields its two sizes, so an empty result below comes from the damage
    // alone.
    ASSERT_EQ(ModesOfFormatParam(param).size(), 2u);

    // Each entry damages one header field, either of the object or of the size's enum choice.
    // Cutting 8 bytes removes the last rectangle. A choice pod size of 8 leaves no room for the
    // choice body's own header. The other entries give each value zero bytes, 64 bytes (more than
    // the whole choice holds), or an int type.
    const std::pair<const char*, std::function<void(spa_pod*, spa_pod_choice*)>> breaks[] = {
        {"object cut short", [](spa_pod* object, spa_pod_choice*) { object->size -= 8; }},
        {"choice shorter than its header", [](spa_pod*, spa_pod_choice* c) { c->pod.size = 8; }},
        {"values of no size", [](spa_pod*, spa_pod_choice* c) { c->body.child.size = 0; }},
        {"values larger than the choice",
         [](spa_pod*, spa_pod_choice* c) { c->body.child.size = 64; }},
        {"values of another type",
         [](spa_pod*, spa_pod_choice* c) { c->body.child.type = SPA_TYPE_Int; }},
    };
    for (const auto& [name, damage] : breaks) {
        SCOPED_TRACE(name);
        // Damage goes into a fresh copy so that param stays intact for the next entry. The uint64
        // vector keeps the copy 8-byte aligned, as pods require.
        std::vector<std::uint64_t> copy = podtest::Copy(param);
        auto* object = reinterpret_cast<spa_pod*>(copy.data());
        // The prop is found before the damage, because afterwards the damaged object may no longer
        // be walkable.
        const spa_pod_prop* size = spa_pod_find_prop(object, nullptr, SPA_FORMAT_VIDEO_size);
        ASSERT_NE(size, nullptr);
        // spa_pod_find_prop returns a const pointer, but it points into the writable copy, so the
        // const can be dropped.
        damage(object, reinterpret_cast<spa_pod_choice*>(const_cast<spa_pod*>(&size->value)));
        EXPECT_TRUE(ModesOfFormatParam(object).empty());
        EXPECT_EQ(ModeOfFormat(object), std::nullopt);
    }
}

// Any local program may publish a camera node: 400 sizes and 400 rates in
// one param (6.6 kB) are 160,000 modes unless the choices are capped.
TEST(PodFormats, HugeChoicesAreCappedToTheirFirstAlternatives)
{
    PodBuffer pod;
    spa_pod_builder* b = &pod.builder;
    spa_pod_frame object;
    spa_pod_frame choice;
    spa_pod_builder_push_object(b, &object, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
    spa_pod_builder_add(b, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
                        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
                        SPA_FORMAT_VIDEO_format, SPA_POD_Id(SPA_VIDEO_FORMAT_YUY2), 0);
    spa_pod_builder_prop(b, SPA_FORMAT_VIDEO_size, 0);
    spa_pod_builder_push_choice(b, &choice, SPA_CHOICE_Enum, 0);
    // Writes 401 rectangles: the default 2x2, then the alternatives 4x4 up to 802x802 in steps of
    // 2.
    for (std::uint32_t i = 0; i <= 400; ++i) spa_pod_builder_rectangle(b, 2 + 2 * i, 2 + 2 * i);
    spa_pod_builder_pop(b, &choice);
    spa_pod_builder_prop(b, SPA_FORMAT_VIDEO_framerate, 0);
    spa_pod_builder_push_choice(b, &choice, SPA_CHOICE_Enum, 0);
    // Writes 401 rates: the default 1/1, then the alternatives 2/1 up to 401/1.
    for (std::uint32_t i = 0; i <= 400; ++i) spa_pod_builder_fraction(b, 1 + i, 1);
    spa_pod_builder_pop(b, &choice);
    // Popping the outer frame returns the finished object, or null if the pod overflowed the
    // buffer.
    const auto* param = static_cast<const spa_pod*>(spa_pod_builder_pop(b, &object));
    ASSERT_NE(param, nullptr);

    const std::vector<DeviceMode> modes = ModesOfFormatParam(param);
    // Without a cap, 400 by 400 alternatives would give 160,000 modes; the list stops at exactly
    // kMaxModes.
    ASSERT_EQ(modes.size(), kMaxModes);
    // The first sizes, each at the first rates (the enum's alternatives
    // begin after its default).
    EXPECT_EQ(modes.front(), (DeviceMode{kYuyv, {4, 4}, {1, 2}}));
    // Rates are capped at kMaxAlternatives per size. Since the rate alternatives start at 2, the
    // last one kept for the first size is 1 + kMaxAlternatives frames per second.
    EXPECT_EQ(modes[kMaxAlternatives - 1], (DeviceMode{kYuyv, {4, 4}, {1, 1 + kMaxAlternatives}}));
    // The next mode moves on to the second size, 6x6, back at the first rate, so the rates form
    // the inner loop.
    EXPECT_EQ(modes[kMaxAlternatives], (DeviceMode{kYuyv, {6, 6}, {1, 2}}));
    // The modes hold kMaxModes / kMaxAlternatives sizes. Size alternative k (counting from 1) is 2
    // + 2k pixels square, so the last size kept is 2 + 2 * (kMaxModes / kMaxAlternatives).
    const auto last = static_cast<std::uint32_t>(2 + 2 * (kMaxModes / kMaxAlternatives));
    EXPECT_EQ(modes.back(), (DeviceMode{kYuyv, {last, last}, {1, 1 + kMaxAlternatives}}));
}

// A producer's stride is taken only when it covers a row of pixels and the
// frame fits the chunk: one of 4 bytes on 640-pixel YUY2 rows would have
// every frame refused.
TEST(PodFormats, ChunkStrideIsTakenOnlyWhenTheFrameFitsIt)
{
    constexpr std::uint32_t kNv12 = V4L2_PIX_FMT_NV12;
    constexpr std::uint32_t kBgr = V4L2_PIX_FMT_BGR24;
    // One case: the pixel format and frame size, the stride the producer reports (signed, as a
    // chunk's stride is), the chunk's size in bytes, and the stride expected back.
    const struct {
        std::uint32_t format;
        std::uint32_t width, height;
        std::int32_t stride;
        std::uint32_t chunk;
        // The table checks these cases. A YUY2 row at 640 pixels is 1280 bytes, and padded rows
        // pass if every row but the last is padded, for example 1536 * 479 + 1280 bytes. A chunk
        // one byte shorter, a stride below a row, a zero or negative stride, and a stride too
        // large to fit 480 rows are all refused. NV12 needs room for the chroma rows too: 640 *
        // 480 * 3 / 2 bytes. BGR24 at 2x2 has 6-byte rows, so a stride of 8 fits 8 + 6 = 14 bytes
        // exactly. Motion JPEG never gets a stride.
        std::optional<std::uint32_t> taken;
    } cases[] = {
        {kYuyv, 640, 480, 1280, 640 * 480 * 2, 1280},
        {kYuyv, 640, 480, 1536, 1536 * 479 + 1280, 1536},          // padded rows, the last unpadded
        {kYuyv, 640, 480, 1536, 1536 * 479 + 1279, std::nullopt},  // one byte short
        {kYuyv, 640, 480, 4, 640 * 480 * 2, std::nullopt},
        {kYuyv, 640, 480, 1278, 640 * 480 * 2, std::nullopt},
        {kYuyv, 640, 480, 0x7fffffff, 640 * 480 * 2, std::nullopt},
        {kYuyv, 640, 480, 0, 640 * 480 * 2, std::nullopt},
        {kYuyv, 640, 480, -1280, 640 * 480 * 2, std::nullopt},
        {kNv12, 640, 480, 640, 640 * 480 * 3 / 2, 640},
        {kNv12, 640, 480, 640, 640 * 480, std::nullopt},  // no room for the chroma rows
        {kBgr, 2, 2, 8, 14, 8},
        {kMjpeg, 640, 480, 1280, 640 * 480 * 2, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " stride " << c.stride
                                        << " chunk " << c.chunk);
        // The width and height are passed as a braced size.
        EXPECT_EQ(ChunkStride(c.format, {c.width, c.height}, c.stride, c.chunk), c.taken);
    }
}

TEST(PodFormats, NegotiatedFormatGivesItsMode)
{
    // These are negotiated Format params, not EnumFormat ones, so every value is fixed and each
    // case expects exactly one mode.
    const ParamCase cases[] = {
        {"raw",
         [](spa_pod_builder* b) {
             const auto size = Size(640, 480);
             const auto rate = Rate(30, 1);
             return Object(b, SPA_TYPE_OBJECT_Format, SPA_PARAM_Format,  //
                           SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
                           SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
                           SPA_FORMAT_VIDEO_format, SPA_POD_Id(SPA_VIDEO_FORMAT_YUY2),
                           SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size),
                           SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate));
         },
         {{kYuyv, {640, 480}, {1, 30}}}},
        {"motion JPEG at a fractional rate",
         [](spa_pod_builder* b) {
             const auto size = Size(1920, 1080);
             const auto rate = Rate(30000, 1001);
             // A rate of 30000/1001 becomes the interval {1001, 30000}, kept as given rather than
             // reduced.
             return Object(b, SPA_TYPE_OBJECT_Format, SPA_PARAM_Format,  //
                           SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
                           SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_mjpg),
                           SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size),
                           SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate));
         },
         {{kMjpeg, {1920, 1080}, {1001, 30000}}}},
        {"variable rate",
         [](spa_pod_builder* b) {
             const auto size = Size(1280, 720);
             const auto rate = Rate(0, 1);
             return Object(b, SPA_TYPE_OBJECT_Format, SPA_PARAM_Format,  //
                           SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
                           SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
                           SPA_FORMAT_VIDEO_format, SPA_POD_Id(SPA_VIDEO_FORMAT_BGRx),
                           SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size),
                           SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate));
         },
         {{V4L2_PIX_FMT_XBGR32, {1280, 720}, {}}}},
        {"no rate",
         [](spa_pod_builder* b) {
             const auto size = Size(320, 240);
             return Object(b, SPA_TYPE_OBJECT_Format, SPA_PARAM_Format,  //
                           SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
                           SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
                           SPA_FORMAT_VIDEO_format, SPA_POD_Id(SPA_VIDEO_FORMAT_BGR),
                           SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size));
         },
         {{V4L2_PIX_FMT_BGR24, {320, 240}, {}}}},
    };
    for (const ParamCase& c : cases) {
        SCOPED_TRACE(c.name);
        PodBuffer buffer;
        const spa_pod* format = c.build(&buffer.builder);
        ASSERT_NE(format, nullptr);
        // ModeOfFormat returns an optional, which is compared with the single expected mode.
        EXPECT_EQ(ModeOfFormat(format), c.modes.front());
    }
}

// At least one mode per raw format that has a mapping, plus two motion JPEG modes. The set covers
// fractional, variable and fixed rates at several sizes.
const DeviceMode kPreferredModes[] = {
    {V4L2_PIX_FMT_YUYV, {640, 480}, {1, 30}},        {V4L2_PIX_FMT_UYVY, {320, 240}, {1, 15}},
    {V4L2_PIX_FMT_NV12, {1280, 720}, {1001, 30000}}, {V4L2_PIX_FMT_XBGR32, {800, 600}, {}},
    {V4L2_PIX_FMT_ABGR32, {1920, 1080}, {1, 60}},    {V4L2_PIX_FMT_BGR24, {160, 120}, {1, 5}},
    {V4L2_PIX_FMT_MJPEG, {3840, 2160}, {1, 30}},     {V4L2_PIX_FMT_MJPEG, {1280, 720}, {}},
};

// Returns the media subtype of a format param and checks that its media type is video. EXPECT is
// used instead of ASSERT because the helper returns a value; on a parse failure it returns 0.
std::uint32_t SubtypeOf(const spa_pod* param)
{
    std::uint32_t type = 0;
    std::uint32_t subtype = 0;
    EXPECT_GE(spa_format_parse(param, &type, &subtype), 0);
    EXPECT_EQ(type, SPA_MEDIA_TYPE_video);
    return subtype;
}

TEST(PodFormats, ConnectParamsAskForThePreferredModeFirstThenAnyOfEachFamily)
{
    for (const DeviceMode& preferred : kPreferredModes) {
        SCOPED_TRACE(testing::PrintToString(preferred));
        PodBuffer buffer;
        // The connect params are expected in this order: the exact preferred mode, then a
        // catch-all of the preferred mode's family (raw or motion JPEG), then a catch-all of the
        // other family.
        const std::vector<const spa_pod*> params = BuildConnectParams(preferred, &buffer.builder);
        ASSERT_EQ(params.size(), 3u);
        // The first param must name only the preferred mode, read the same way by both the enum
        // reader and the Format reader.
        EXPECT_EQ(ModesOfFormatParam(params[0]), std::vector<DeviceMode>{preferred});
        EXPECT_EQ(ModeOfFormat(params[0]), preferred);

        const bool mjpeg = preferred.pixelFormat == kMjpeg;
        EXPECT_EQ(SubtypeOf(params[1]), mjpeg ? SPA_MEDIA_SUBTYPE_mjpg : SPA_MEDIA_SUBTYPE_raw);
        EXPECT_EQ(SubtypeOf(params[2]), mjpeg ? SPA_MEDIA_SUBTYPE_raw : SPA_MEDIA_SUBTYPE_mjpg);
        // The raw catch-all takes every raw format the program shows.
        const spa_pod* raw = params[mjpeg ? 2 : 1];
        // The pixel formats are collected without duplicates across all the catch-all's modes, and
        // both lists are sorted so that their order does not matter.
        std::vector<std::uint32_t> formats;
        for (const DeviceMode& mode : ModesOfFormatParam(raw)) {
            if (std::find(formats.begin(), formats.end(), mode.pixelFormat) == formats.end()) {
                formats.push_back(mode.pixelFormat);
            }
        }
        std::sort(formats.begin(), formats.end());
        std::vector<std::uint32_t> shown{V4L2_PIX_FMT_YUYV,   V4L2_PIX_FMT_UYVY,
                                         V4L2_PIX_FMT_NV12,   V4L2_PIX_FMT_XBGR32,
                                         V4L2_PIX_FMT_ABGR32, V4L2_PIX_FMT_BGR24};
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(formats, shown);
    }
}

TEST(PodFormats, ConnectParamsWithoutAShownPreferredFormatAreTheCatchAllsAlone)
{
    PodBuffer buffer;
    // H264 has no shown format, so no exact param can be built and only the two catch-alls remain,
    // raw first.
    const std::vector<const spa_pod*> params =
        BuildConnectParams({V4L2_PIX_FMT_H264, {1280, 720}, {1, 30}}, &buffer.builder);
    ASSERT_EQ(params.size(), 2u);
    EXPECT_EQ(SubtypeOf(params[0]), SPA_MEDIA_SUBTYPE_raw);
    EXPECT_EQ(SubtypeOf(params[1]), SPA_MEDIA_SUBTYPE_mjpg);
}

TEST(PodFormats, ConnectParamsThatDoNotFitTheBufferAreLeftOut)
{
    // Pods need 8-byte alignment. At 160 bytes the buffer holds the exact param but not the
    // catch-alls.
    alignas(8) std::array<std::uint8_t, 160> small{};
    spa_pod_builder builder;
    spa_pod_builder_init(&builder, small.data(), small.size());
    const DeviceMode preferred{V4L2_PIX_FMT_YUYV, {640, 480}, {1, 30}};
    const std::vector<const spa_pod*> params = BuildConnectParams(preferred, &builder);
    // Params that do not fit are dropped from the vector rather than returned as null entries.
    ASSERT_EQ(params.size(), 1u);
    EXPECT_EQ(ModeOfFormat(params[0]), preferred);
}

// The first of our params that a node's format intersects with, fixated, as
// link negotiation tries them; nothing when none does.
std::optional<DeviceMode> Negotiate(const std::vector<const spa_pod*>& nodeParams,
                                    const std::vector<const spa_pod*>& ours, PodBuffer* buffer)
{
    // Our params form the outer loop, so our order of preference wins over the order in which the
    // node lists its params.
    for (const spa_pod* our : ours) {
        for (const spa_pod* node : nodeParams) {
            spa_pod* result = nullptr;
            // spa_pod_filter returns a negative value when the two pods do not intersect, and then
            // the next node param is tried.
            if (spa_pod_filter(&buffer->builder, &result, node, our) < 0) continue;
            // Fixating replaces each remaining choice with its default, as a link does before it
            // settles on a format.
            spa_pod_fixate(result);
            // The first intersection decides the result, even if ModeOfFormat cannot read it.
            return ModeOfFormat(result);
        }
    }
    return std::nullopt;
}

TEST(PodFormats, RunningNodeIsTakenInItsModeThroughTheCatchAll)
{
    // Each pair is the mode the node is already running in and a preferred mode that differs from
    // it.
    const std::pair<DeviceMode, DeviceMode> cases[] = {
        // Running mode, preferred mode of another size.
        {{kYuyv, {640, 480}, {1, 30}}, {kYuyv, {1280, 720}, {1, 30}}},
        // Of another family, at a variable rate.
        {{kMjpeg, {1920, 1080}, {}}, {kYuyv, {640, 480}, {1, 30}}},
        {{V4L2_PIX_FMT_NV12, {320, 240}, {1, 15}}, {kMjpeg, {1280, 720}, {}}},
    };
    for (const auto& [running, preferred] : cases) {
        SCOPED_TRACE(testing::PrintToString(running));
        PodBuffer node;
        const auto size = Size(running.size.width, running.size.height);
        // Converts the interval back into a rate: {1, 30} becomes 30/1, and an empty interval
        // becomes the variable rate 0/1.
        const auto rate = running.interval.numerator == 0
                              ? Rate(0, 1)
                              : Rate(running.interval.denominator, running.interval.numerator);
        // A motion JPEG node format carries no format prop; a raw one names its SPA format.
        const spa_pod* format =
            running.pixelFormat == kMjpeg
                ? Video(&node.builder, SPA_MEDIA_SUBTYPE_mjpg, SPA_FORMAT_VIDEO_size,
                        SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate,
                        SPA_POD_Fraction(&rate))
                : Video(&node.builder, SPA_MEDIA_SUBTYPE_raw, SPA_FORMAT_VIDEO_format,
                        SPA_POD_Id(VideoFormatOfPixelFormat(running.pixelFormat)),
                        SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate,
                        SPA_POD_Fraction(&rate));
        ASSERT_NE(format, nullptr);

        PodBuffer ours;
        const std::vector<const spa_pod*> params = BuildConnectParams(preferred, &ours.builder);
        PodBuffer result;
        spa_pod* exact = nullptr;
        // The exact preferred param must not match the running format, so a successful result
        // below has to come from a catch-all.
        EXPECT_LT(spa_pod_filter(&result.builder, &exact, format, params[0]), 0);
        EXPECT_EQ(Negotiate({format}, params, &result), running);
    }
}

TEST(PodFormats, IdleNodeIsTakenInThePreferredMode)
{
    // An idle node's EnumFormat as the V4L2 node lists a webcam: one param
    // per format and discrete size, the rates an enum led by its default.
    PodBuffer node;
    // These values are the rates and sizes the three node params below are built from.
    const auto vga = Size(640, 480), hd = Size(1280, 720);
    const auto r30 = Rate(30, 1), r15 = Rate(15, 1), r10 = Rate(10, 1), r5 = Rate(5, 1);
    const std::vector<const spa_pod*> nodeParams{
        Video(&node.builder, SPA_MEDIA_SUBTYPE_raw, SPA_FORMAT_VIDEO_format,
              SPA_POD_Id(SPA_VIDEO_FORMAT_YUY2), SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&vga),
              SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_ENUM_Fraction(3, &r30, &r30, &r15)),
        Video(&node.builder, SPA_MEDIA_SUBTYPE_raw, SPA_FORMAT_VIDEO_format,
              SPA_POD_Id(SPA_VIDEO_FORMAT_YUY2), SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&hd),
              SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_ENUM_Fraction(3, &r10, &r10, &r5)),
        Video(&node.builder, SPA_MEDIA_SUBTYPE_mjpg, SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&hd),
              SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_ENUM_Fraction(3, &r30, &r30, &r15)),
    };
    // A null entry would mean the node buffer overflowed.
    for (const spa_pod* param : nodeParams) ASSERT_NE(param, nullptr);

    // Each a mode the node offers, none its first.
    const DeviceMode preferredModes[] = {
        {kYuyv, {640, 480}, {1, 15}},
        {kYuyv, {1280, 720}, {1, 5}},
        {kMjpeg, {1280, 720}, {1, 15}},
        {kMjpeg, {1280, 720}, {}},
    };
    for (const DeviceMode& preferred : preferredModes) {
        SCOPED_TRACE(testing::PrintToString(preferred));
        PodBuffer ours;
        PodBuffer result;
        const std::vector<const spa_pod*> params = BuildConnectParams(preferred, &ours.builder);
        // Only the exact param is offered, so the mode taken shows that the exact param alone
        // steers the node to the preferred mode.
        std::optional<DeviceMode> taken = Negotiate(nodeParams, {params[0]}, &result);
        ASSERT_TRUE(taken.has_value());
        // Without a rate the node's default rate is taken.
        DeviceMode expected = preferred;
        // The only such case is motion JPEG at 1280x720, whose node enum defaults to 30/1, hence
        // the interval {1, 30}.
        if (expected.interval.numerator == 0) expected.interval = {1, 30};
        EXPECT_EQ(*taken, expected);
    }
}

TEST(PodFormats, BuffersParamAsksForMappableMemory)
{
    PodBuffer ours;
    // A null pod would mean the Buffers param did not fit.
    const spa_pod* buffers = BuildBuffersParam(&ours.builder);
    ASSERT_NE(buffers, nullptr);

    // The V4L2 node's Buffers param, up to its 32 buffers.
    PodBuffer node;
    // The node offers a count range with default 4 and limits 1 to 32, one block, a size of 614400
    // bytes (640 * 480 * 2) and a stride of 1280.
    const spa_pod* offered = Object(
        &node.builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers,  //
        SPA_PARAM_BUFFERS_buffers, SPA_POD_CHOICE_RANGE_Int(4, 1, 32), SPA_PARAM_BUFFERS_blocks,
        SPA_POD_Int(1),  //
        SPA_PARAM_BUFFERS_size, SPA_POD_Int(614400), SPA_PARAM_BUFFERS_stride, SPA_POD_Int(1280));
    PodBuffer result;
    spa_pod* agreed = nullptr;
    // The intersection must succeed, and fixating it settles the count on the range default, 4.
    ASSERT_GE(spa_pod_filter(&result.builder, &agreed, offered, buffers), 0);
    spa_pod_fixate(agreed);

    // The data type prop is a bit mask holding one bit per SPA data type.
    std::int32_t count = 0, blocks = 0, dataTypes = 0;
    ASSERT_GE(spa_pod_parse_object(agreed, SPA_TYPE_OBJECT_ParamBuffers, nullptr,  //
                                   SPA_PARAM_BUFFERS_buffers, SPA_POD_Int(&count),
                                   SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(&blocks),
                                   SPA_PARAM_BUFFERS_dataType, SPA_POD_Int(&dataTypes)),
              0);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(blocks, 1);
    // Memory and memfds the stream maps, DMA buffers the backend maps itself.
    EXPECT_EQ(dataTypes, (1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd) | (1 << SPA_DATA_DmaBuf));

    // A node another program already streams from keeps the buffers it has
    // (GStreamer's client asks for 16): the range must take them.
    const spa_pod_prop* range = spa_pod_find_prop(buffers, nullptr, SPA_PARAM_BUFFERS_buffers);
    ASSERT_NE(range, nullptr);
    std::uint32_t n = 0, choice = 0;
    // spa_pod_get_values returns the choice's values along with their count and choice type. A
    // range stores the default, the minimum and the maximum, so index 2 is the maximum.
    const spa_pod* values = spa_pod_get_values(&range->value, &n, &choice);
    ASSERT_EQ(choice, SPA_CHOICE_Range);
    ASSERT_EQ(n, 3u);
    const std::int32_t most = static_cast<const std::int32_t*>(SPA_POD_BODY_CONST(values))[2];
    EXPECT_GE(most, 16);
}

}  // namespace
