// Which controls the driver describes are listed, and how; and which field
// of a v4l2_ext_control a value travels in.
#include "ControlRules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <utility>
#include <vector>
#include <limits>
#include <optional>
#include <tuple>

using namespace capture;
using namespace capture::v4l2;

namespace {

constexpr std::uint32_t kUser = V4L2_CTRL_CLASS_USER;
constexpr std::uint32_t kCamera = V4L2_CTRL_CLASS_CAMERA;

// Builds a scalar query with range 0 to 255, step 1 and default 128, so a test only changes the
// fields it is about. strncpy with the full buffer size leaves no NUL when the name has 32 bytes
// or more.
v4l2_query_ext_ctrl Query(std::uint32_t id, std::uint32_t type, const char* name,
                          std::uint32_t flags = 0)
{
    v4l2_query_ext_ctrl query{};
    query.id = id;
    query.type = type;
    std::strncpy(query.name, name, sizeof query.name);
    query.minimum = 0;
    query.maximum = 255;
    query.step = 1;
    query.default_value = 128;
    query.flags = flags;
    query.elems = 1;
    // Eight bytes for a 64-bit integer and four otherwise, with one element, so the query looks
    // like a single plain value.
    query.elem_size = type == V4L2_CTRL_TYPE_INTEGER64 ? 8 : 4;
    return query;
}

struct SkipCase {
    const char* why;
    v4l2_query_ext_ctrl query;
};

TEST(ControlRules, ControlsTheProgramCannotShowAreLeftOut)
{
    // An integer array with one dimension of two elements that also carries a payload.
    v4l2_query_ext_ctrl array =
        Query(kUser | 0x1010, V4L2_CTRL_TYPE_INTEGER, "Array", V4L2_CTRL_FLAG_HAS_PAYLOAD);
    array.nr_of_dims = 1;
    array.dims[0] = 2;
    array.elems = 2;
    // The copy keeps the dimensions and element count and drops only the payload flag, so
    // dimensions alone must be enough to leave the control out.
    v4l2_query_ext_ctrl dimensionsOnly = array;
    dimensionsOnly.flags = 0;
    const SkipCase cases[] = {
        {"disabled",
         Query(V4L2_CID_BRIGHTNESS, V4L2_CTRL_TYPE_INTEGER, "Brightness", V4L2_CTRL_FLAG_DISABLED)},
        {"class heading", Query(V4L2_CID_USER_CLASS, V4L2_CTRL_TYPE_CTRL_CLASS, "User Controls",
                                V4L2_CTRL_FLAG_READ_ONLY | V4L2_CTRL_FLAG_WRITE_ONLY)},
        {"string", Query(kUser | 0x1005, V4L2_CTRL_TYPE_STRING, "String")},
        {"bitmask", Query(kUser | 0x1006, V4L2_CTRL_TYPE_BITMASK, "Bitmask")},
        {"compound",
         Query(kUser | 0x1007, V4L2_CTRL_TYPE_U8, "U8 Matrix", V4L2_CTRL_FLAG_HAS_PAYLOAD)},
        {"area", Query(kUser | 0x1008, V4L2_CTRL_TYPE_AREA, "Area", V4L2_CTRL_FLAG_HAS_PAYLOAD)},
        {"integer array", array},
        {"integer with dimensions", dimensionsOnly},
        {"codec class", Query(V4L2_CID_MPEG_VIDEO_BITRATE, V4L2_CTRL_TYPE_INTEGER, "Bitrate")},
        {"driver's own class", Query(0x00f0f000, V4L2_CTRL_TYPE_BOOLEAN, "Test Pattern Flag")},
        {"unknown type", Query(kUser | 0x1009, 0x7fff, "Future")},
        {"write-only value", Query(V4L2_CID_ZOOM_CONTINUOUS, V4L2_CTRL_TYPE_INTEGER,
                                   "Zoom, Continuous", V4L2_CTRL_FLAG_WRITE_ONLY)},
    };
    for (const SkipCase& c : cases) {
        SCOPED_TRACE(c.why);
        // Each case is checked on its own, so one rule that wrongly accepts a control fails only
        // its own traced case.
        EXPECT_EQ(DescribeControl(c.query), std::nullopt);
    }  // Buttons come write-only from the driver, and stay.
    // A button is write-only as well, yet it is still described, unlike the write-only continuous
    // zoom in the cases above.
    EXPECT_TRUE(DescribeControl(Query(kUser | 0x1004, V4L2_CTRL_TYPE_BUTTON, "Button",
                                      V4L2_CTRL_FLAG_WRITE_ONLY | V4L2_CTRL_FLAG_EXECUTE_ON_WRITE))
                    .has_value());
}

struct KindCase {
    std::uint32_t id;
    std::uint32_t type;
    ControlKind kind;
    ControlGroup group;
};

TEST(ControlRules, EachTypeHasItsKindAndEachClassItsGroup)
{
    // The kind follows the type, with both integer widths giving Integer. The group follows the
    // class: user-class ids give Picture and camera-class ids give Camera.
    const KindCase cases[] = {
        {V4L2_CID_BRIGHTNESS, V4L2_CTRL_TYPE_INTEGER, ControlKind::Integer, ControlGroup::Picture},
        {kUser | 0x1002, V4L2_CTRL_TYPE_INTEGER64, ControlKind::Integer, ControlGroup::Picture},
        {V4L2_CID_AUTOGAIN, V4L2_CTRL_TYPE_BOOLEAN, ControlKind::Boolean, ControlGroup::Picture},
        {V4L2_CID_POWER_LINE_FREQUENCY, V4L2_CTRL_TYPE_MENU, ControlKind::Menu,
         ControlGroup::Picture},
        {kUser | 0x1003, V4L2_CTRL_TYPE_INTEGER_MENU, ControlKind::IntegerMenu,
         ControlGroup::Picture},
        {kUser | 0x1004, V4L2_CTRL_TYPE_BUTTON, ControlKind::Button, ControlGroup::Picture},
        {V4L2_CID_EXPOSURE_ABSOLUTE, V4L2_CTRL_TYPE_INTEGER, ControlKind::Integer,
         ControlGroup::Camera},
        {V4L2_CID_EXPOSURE_AUTO, V4L2_CTRL_TYPE_MENU, ControlKind::Menu, ControlGroup::Camera},
        {V4L2_CID_ZOOM_CONTINUOUS, V4L2_CTRL_TYPE_INTEGER, ControlKind::Integer,
         ControlGroup::Camera},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.id);
        const std::optional<ControlInfo> info = DescribeControl(Query(c.id, c.type, "Control"));
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->id, c.id);
        EXPECT_EQ(info->kind, c.kind);
        EXPECT_EQ(info->group, c.group);
    }
}

TEST(ControlRules, RangeDefaultAndNameAreTheDriversOwn)
{
    // The empty name is overwritten below by exactly 32 bytes.
    v4l2_query_ext_ctrl query = Query(kUser | 0x1002, V4L2_CTRL_TYPE_INTEGER64, "");
    query.minimum = std::numeric_limits<std::int64_t>::min();
    query.maximum = std::numeric_limits<std::int64_t>::max();
    query.step = 3;
    query.default_value = -5'000'000'000;
    // A name of the full 32 bytes has no NUL; "é" is two UTF-8 bytes.
    static_assert(sizeof "Exposure (\xc3\xa9) with a long name!!" == 33);
    std::memcpy(query.name, "Exposure (\xc3\xa9) with a long name!!", 32);

    const std::optional<ControlInfo> info = DescribeControl(query);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->name, u"Exposure (\u00e9) with a long name!!");
    EXPECT_EQ(info->minimum, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(info->maximum, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(info->step, 3);
    // A default below the 32-bit range checks that the 64-bit default is kept whole.
    EXPECT_EQ(info->defaultValue, -5'000'000'000);
    EXPECT_TRUE(info->menu.empty());
}

TEST(ControlRules, StepIsAtLeastOneAndFitsASignedValue)
{
    // Each case gives the type, the driver's step and the step that is listed. A step of 0 becomes
    // 1. The largest unsigned step becomes the largest signed value instead of wrapping to -1.
    const std::tuple<std::uint32_t, std::uint64_t, std::int64_t> cases[] = {
        {V4L2_CTRL_TYPE_INTEGER, 0, 1},
        {V4L2_CTRL_TYPE_BUTTON, 0, 1},
        {V4L2_CTRL_TYPE_INTEGER, 16, 16},
        {V4L2_CTRL_TYPE_INTEGER64, std::numeric_limits<std::uint64_t>::max(),
         std::numeric_limits<std::int64_t>::max()},
    };
    for (const auto& [type, step, listed] : cases) {
        SCOPED_TRACE(testing::Message() << "type " << type << " step " << step);
        v4l2_query_ext_ctrl query = Query(V4L2_CID_GAIN, type, "Gain");
        query.step = step;
        const std::optional<ControlInfo> info = DescribeControl(query);
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->step, listed);
    }
}

struct FlagCase {
    std::uint32_t flags;
    bool readOnly;
    bool inactive;
};

TEST(ControlRules, FlagsGiveReadOnlyAndInactive)
{
    // GRABBED counts as read-only. VOLATILE beside INACTIVE changes nothing. SLIDER and UPDATE
    // affect neither field.
    const FlagCase cases[] = {
        {0, false, false},
        {V4L2_CTRL_FLAG_READ_ONLY, true, false},
        {V4L2_CTRL_FLAG_GRABBED, true, false},  // refuses every set for now
        {V4L2_CTRL_FLAG_INACTIVE, false, true},
        {V4L2_CTRL_FLAG_INACTIVE | V4L2_CTRL_FLAG_VOLATILE, false, true},
        {V4L2_CTRL_FLAG_READ_ONLY | V4L2_CTRL_FLAG_INACTIVE, true, true},
        {V4L2_CTRL_FLAG_SLIDER | V4L2_CTRL_FLAG_UPDATE, false, false},
    };
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags);
        const std::optional<ControlInfo> info =
            DescribeControl(Query(V4L2_CID_GAIN, V4L2_CTRL_TYPE_INTEGER, "Gain", c.flags));
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->readOnly, c.readOnly);
        EXPECT_EQ(info->inactive, c.inactive);
    }
}

TEST(ControlRules, ButtonsAndWriteOnlyControlsAreNotRead)
{
    // Plain and read-only controls have a value to read; a button and a write-only control have
    // none.
    const std::pair<v4l2_query_ext_ctrl, bool> cases[] = {
        {Query(V4L2_CID_BRIGHTNESS, V4L2_CTRL_TYPE_INTEGER, "Brightness"), true},
        {Query(V4L2_CID_GAIN, V4L2_CTRL_TYPE_INTEGER, "Gain", V4L2_CTRL_FLAG_READ_ONLY), true},
        {Query(kUser | 0x1004, V4L2_CTRL_TYPE_BUTTON, "Button"), false},
        {Query(V4L2_CID_PAN_RELATIVE, V4L2_CTRL_TYPE_INTEGER, "Pan, Relative",
               V4L2_CTRL_FLAG_WRITE_ONLY),
         false},
    };
    for (const auto& [query, readable] : cases) {
        SCOPED_TRACE(query.name);
        EXPECT_EQ(HasReadableValue(query), readable);
    }
}

// A menu entry of the power line frequency control at the given index, with its name and value
// zeroed.
v4l2_querymenu MenuItem(std::uint32_t index)
{
    v4l2_querymenu item{};
    item.id = V4L2_CID_POWER_LINE_FREQUENCY;
    item.index = index;
    return item;
}

TEST(ControlRules, MenuEntriesAreIndexAndNameOrNumber)
{
    v4l2_querymenu named = MenuItem(3);
    // Six bytes copies the NUL too, so the name ends within the field.
    std::memcpy(named.name, "60 Hz", 6);
    EXPECT_EQ(DescribeMenuEntry(ControlKind::Menu, named), (MenuEntry{3, u"60 Hz"}));

    // Integer-menu entries are labelled with their value in decimal, including the most negative
    // 64-bit value, which has no positive counterpart.
    const std::pair<std::int64_t, const char16_t*> numbers[] = {
        {0, u"0"},
        {-12, u"-12"},
        {5'000'000'000, u"5000000000"},
        {std::numeric_limits<std::int64_t>::min(), u"-9223372036854775808"}};
    for (const auto& [number, label] : numbers) {
        SCOPED_TRACE(number);
        v4l2_querymenu item = MenuItem(7);
        item.value = number;
        EXPECT_EQ(DescribeMenuEntry(ControlKind::IntegerMenu, item), (MenuEntry{7, label}));
    }
}

TEST(ControlRules, SixtyFourBitValuesTravelWhole)
{
    // Values that need all 64 bits travel in value64 and must come back unchanged.
    for (std::int64_t value : {std::int64_t{-1}, std::int64_t{5'000'000'000},
                               std::numeric_limits<std::int64_t>::min()}) {
        SCOPED_TRACE(value);
        v4l2_ext_control control{};
        ASSERT_EQ(PutControlValue(V4L2_CTRL_TYPE_INTEGER64, value, &control), kOk);
        EXPECT_EQ(control.value64, value);
        EXPECT_EQ(ControlValue(V4L2_CTRL_TYPE_INTEGER64, control), value);
    }
}

TEST(ControlRules, ThirtyTwoBitValuesTravelInValueAndAreSignExtended)
{
    // Each 32-bit type puts its value in the 32-bit value field. Reading it back must sign-extend,
    // so -128 returns as -128 and not 4294967168.
    for (std::uint32_t type : {V4L2_CTRL_TYPE_INTEGER, V4L2_CTRL_TYPE_BOOLEAN, V4L2_CTRL_TYPE_MENU,
                               V4L2_CTRL_TYPE_INTEGER_MENU}) {
        for (std::int64_t value :
             {std::int64_t{-128}, std::int64_t{std::numeric_limits<std::int32_t>::max()},
              std::int64_t{std::numeric_limits<std::int32_t>::min()}}) {
            SCOPED_TRACE(testing::Message() << "type " << type << " value " << value);
            v4l2_ext_control control{};
            ASSERT_EQ(PutControlValue(type, value, &control), kOk);
            EXPECT_EQ(control.value, value);
            EXPECT_EQ(ControlValue(type, control), value);
        }
    }
}

TEST(ControlRules, ValueBeyondAThirtyTwoBitControlIsRefusedNotTruncated)
{
    // 2^32, then 2^31 (one past the 32-bit maximum), then one below the 32-bit minimum: each is
    // outside the 32-bit range.
    for (std::int64_t value :
         {std::int64_t{1} << 32, std::int64_t{1} << 31, -(std::int64_t{1} << 31) - 1}) {
        SCOPED_TRACE(value);
        v4l2_ext_control control{};
        // The 42 shows that a refused value leaves the control untouched.
        control.value = 42;
        EXPECT_EQ(PutControlValue(V4L2_CTRL_TYPE_INTEGER, value, &control), kInvalidArg);
        EXPECT_EQ(control.value, 42);
    }
}

// A driver whose reads of some controls fail, with the code given, and fail
// every batch that holds one of them.
struct ScriptedReads {
    // Ids whose presence fails the whole batch, with the code that batch returns.
    std::map<std::uint32_t, HResult> failing;
    // What each id reads as. operator[] gives 0 for an id with no entry.
    std::map<std::uint32_t, std::int32_t> values;
    // The count asked for in each call, to tell one batch from reads one by one.
    std::vector<std::uint32_t> batchSizes;

    HResult operator()(v4l2_ext_control* controls, std::uint32_t count)
    {
        batchSizes.push_back(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            // The first failing id in the batch decides the result. Nothing is written before the
            // check, so a failed batch leaves every value as it was.
            if (auto f = failing.find(controls[i].id); f != failing.end()) return f->second;
        }
        for (std::uint32_t i = 0; i < count; ++i) controls[i].value = values[controls[i].id];
        return kOk;
    }
};

// Builds integer controls whose value is -1, which marks a value that was never read. Every
// control is readable except the one whose id equals writeOnly; the default of 0 matches none of
// the ids used here.
std::vector<ListedControl> Listing(std::initializer_list<std::uint32_t> ids,
                                   std::uint32_t writeOnly = 0)
{
    std::vector<ListedControl> listed;
    for (std::uint32_t id : ids) {
        ListedControl control;
        control.info.id = id;
        control.info.value = -1;
        control.type = V4L2_CTRL_TYPE_INTEGER;
        control.readable = id != writeOnly;
        listed.push_back(control);
    }
    return listed;
}

std::vector<std::pair<std::uint32_t, std::int64_t>>
IdsAndValues(const std::vector<ListedControl>& listed)
{
    std::vector<std::pair<std::uint32_t, std::int64_t>> out;
    for (const ListedControl& c : listed) out.emplace_back(c.info.id, c.info.value);
    return out;
}

TEST(ControlRules, ValuesAreReadTogetherAndOneByOneWhenABatchFails)
{
    using Values = std::vector<std::pair<std::uint32_t, std::int64_t>>;
    ScriptedReads reads;
    reads.values = {{1, 10}, {2, 20}, {3, 30}, {4, 40}};

    // All at once; a write-only control keeps its default and is not read.
    std::vector<ListedControl> listed = Listing({1, 2, 3, 4}, 3);
    // Only the three readable controls, 1, 2 and 4, go in one batch, so control 3 keeps its -1.
    ASSERT_EQ(ReadControlValues(&listed, std::ref(reads)), kOk);
    EXPECT_EQ(IdsAndValues(listed), (Values{{1, 10}, {2, 20}, {3, -1}, {4, 40}}));
    EXPECT_EQ(reads.batchSizes, std::vector<std::uint32_t>{3});

    // One control that cannot be read: the others are read one by one and it is left out.
    reads.batchSizes.clear();
    // Ids in the user and camera classes, so that an id's class bits decide which group a
    // described control goes to.
    reads.failing = {{2, kGenFailure}};
    listed = Listing({1, 2, 3, 4}, 3);
    ASSERT_EQ(ReadControlValues(&listed, std::ref(reads)), kOk);
    EXPECT_EQ(IdsAndValues(listed), (Values{{1, 10}, {3, -1}, {4, 40}}));
    // After the failed batch, each readable control is read alone, which gives sizes 3, 1, 1 and
    // 1. Control 2 is dropped, while the unread control 3 stays with -1.
    EXPECT_EQ(reads.batchSizes, (std::vector<std::uint32_t>{3, 1, 1, 1}));

    // A device that is gone fails the listing, at once or one by one.
    for (HResult gone : {kDeviceNotConnected, kShutdown}) {
        // The gone code returned by the first batch ends the reading at once.
        reads.failing = {{1, gone}};
        listed = Listing({1, 2});
        EXPECT_EQ(ReadControlValues(&listed, std::ref(reads)), gone);
        // Control 2 comes first in the batch {2, 4}, so the batch fails with the plain code and
        // reading falls back to one control at a time. Reading 4 alone then returns the gone code,
        // which must become the result.
        reads.failing = {{2, kGenFailure}, {4, gone}};
        listed = Listing({2, 4});
        EXPECT_EQ(ReadControlValues(&listed, std::ref(reads)), gone);
    }
}

}  // namespace
