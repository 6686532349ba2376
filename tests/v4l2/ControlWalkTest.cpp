// How the listing walks a driver's controls and reads its menus, and how the
// controls' states are read back, against a scripted driver: which controls
// it has, and which of them fail every query with which error number, as a
// webcam fails one control it implements badly.
#include "ControlRules.h"
#include "ResultCodes.h"

#include <gtest/gtest.h>

#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace capture;
using namespace capture::v4l2;

namespace {

// A driver-specific control of the user class, and one of vivid's own class,
// which comes after the camera class.
constexpr std::uint32_t kDriverOwn = V4L2_CID_USER_BASE | 0x1001;
constexpr std::uint32_t kPrivateClass = 0x00f0f000;
constexpr std::uint32_t kMenu = V4L2_CID_POWER_LINE_FREQUENCY;
constexpr std::uint32_t kButton = V4L2_CID_DO_WHITE_BALANCE;

// Bounds a walk that does not end, so that the test fails instead of hanging.
constexpr std::size_t kMostQueries = 1000;

class ScriptedDriver {
public:
    std::set<std::uint32_t> ids;
    std::map<std::uint32_t, int> failing;  // errno of every query that answers for the id
    std::map<std::uint32_t, std::uint32_t> flags;
    std::map<std::uint32_t, HResult> unreadable;  // fails every read of its value
    std::vector<std::uint32_t> readBatches;       // how many values each read asked for
    int menuError = 0;                            // errno of every menu entry
    bool stuck = false;                           // answers its first control, asked for the next
    bool withoutControls = false;                 // no VIDIOC_QUERY_EXT_CTRL at all
    HResult notMade = kOk;                        // fails every call before it is made
    std::vector<std::uint32_t> asked;             // ids as sent, with the walk's flags
    // Queries that reached a control, which on a webcam may each be a USB
    // transfer; the others the driver answers from its own table.
    std::map<std::uint32_t, int> reached;

    HResult Query(v4l2_query_ext_ctrl* query, int* error)
    {
        *error = 0;
        asked.push_back(query->id);
        if (Failed(notMade)) return notMade;
        if (withoutControls || asked.size() > kMostQueries) return Answer(ENOTTY, error);
        const std::uint32_t id = query->id & ~kWalkFlags;
        const bool next = (query->id & kWalkFlags) != 0;
        std::uint32_t found = id;
        if (next && stuck) {
            found = *ids.begin();
        } else if (next) {
            const auto after = ids.upper_bound(id);
            if (after == ids.end()) return Answer(EINVAL, error);
            found = *after;
        } else if (!next && ids.count(id) == 0) {
            return Answer(EINVAL, error);
        }
        if (ids.count(found) != 0) ++reached[found];
        if (auto f = failing.find(found); f != failing.end()) return Answer(f->second, error);
        *query = Describe(found);
        if (auto f = flags.find(found); f != flags.end()) query->flags = f->second;
        return kOk;
    }

    // A control's value is its id's low byte.
    HResult Read(v4l2_ext_control* controls, std::uint32_t count)
    {
        readBatches.push_back(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            if (auto f = unreadable.find(controls[i].id); f != unreadable.end()) return f->second;
        }
        for (std::uint32_t i = 0; i < count; ++i) controls[i].value = controls[i].id & 0xff;
        return kOk;
    }

    HResult Menu(v4l2_querymenu* item, int* error)
    {
        *error = 0;
        if (menuError != 0) return Answer(menuError, error);
        // Index 2 is a gap, as in vivid's menu.
        if (item->index == 2) return Answer(EINVAL, error);
        std::snprintf(reinterpret_cast<char*>(item->name), sizeof item->name, "Entry %u",
                      item->index);
        return kOk;
    }

    QueryControl Queries()
    {
        return [this](v4l2_query_ext_ctrl* query, int* error) { return Query(query, error); };
    }
    ReadControls Reads()
    {
        return [this](v4l2_ext_control* controls, std::uint32_t count) {
            return Read(controls, count);
        };
    }
    QueryMenu Menus()
    {
        return [this](v4l2_querymenu* item, int* error) { return Menu(item, error); };
    }

    std::size_t TimesAsked(std::uint32_t sent) const
    {
        return static_cast<std::size_t>(std::count(asked.begin(), asked.end(), sent));
    }

private:
    static HResult Answer(int number, int* error)
    {
        *error = number;
        return ResultOfErrno(number);
    }

    static v4l2_query_ext_ctrl Describe(std::uint32_t id)
    {
        v4l2_query_ext_ctrl query{};
        query.id = id;
        query.type = id == kMenu     ? V4L2_CTRL_TYPE_MENU
                     : id == kButton ? V4L2_CTRL_TYPE_BUTTON
                                     : V4L2_CTRL_TYPE_INTEGER;
        std::snprintf(query.name, sizeof query.name, "Control %x", id);
        query.minimum = id == kMenu ? 0 : -10;
        query.maximum = id == kMenu ? 3 : 10;
        query.step = 1;
        query.elems = 1;
        query.elem_size = 4;
        return query;
    }
};

std::vector<std::uint32_t> ListedIds(const std::vector<ListedControl>& listed)
{
    std::vector<std::uint32_t> ids;
    for (const ListedControl& control : listed) ids.push_back(control.info.id);
    return ids;
}

// A webcam's controls: standard ones of both classes, a menu, and one of the
// driver's own between them.
const std::vector<std::uint32_t> kWebcam = {
    V4L2_CID_BRIGHTNESS,
    V4L2_CID_CONTRAST,
    V4L2_CID_SATURATION,
    V4L2_CID_GAIN,
    kMenu,
    V4L2_CID_SHARPNESS,
    kDriverOwn,
    V4L2_CID_EXPOSURE_ABSOLUTE,
    V4L2_CID_FOCUS_ABSOLUTE,
    V4L2_CID_ZOOM_ABSOLUTE,
};

std::vector<std::uint32_t> Without(std::vector<std::uint32_t> ids,
                                   std::initializer_list<std::uint32_t> left)
{
    for (std::uint32_t id : left) ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
    return ids;
}

struct WalkCase {
    const char* why;
    std::map<std::uint32_t, int> failing;
    HResult result;
    std::vector<std::uint32_t> listed;
};

TEST(ControlWalk, AControlThatFailsItsQueryIsLeftOutAndTheWalkGoesOn)
{
    const WalkCase cases[] = {
        {"healthy", {}, kOk, kWebcam},
        {"the first control",
         {{V4L2_CID_BRIGHTNESS, EIO}},
         kOk,
         Without(kWebcam, {V4L2_CID_BRIGHTNESS})},
        {"busy, in the user class",
         {{V4L2_CID_SATURATION, EBUSY}},
         kOk,
         Without(kWebcam, {V4L2_CID_SATURATION})},
        {"out of range", {{V4L2_CID_CONTRAST, ERANGE}}, kOk, Without(kWebcam, {V4L2_CID_CONTRAST})},
        {"invalid, like the end of the list",
         {{V4L2_CID_CONTRAST, EINVAL}},
         kOk,
         Without(kWebcam, {V4L2_CID_CONTRAST})},
        {"input/output error", {{V4L2_CID_GAIN, EIO}}, kOk, Without(kWebcam, {V4L2_CID_GAIN})},
        {"stalled", {{V4L2_CID_GAIN, EPIPE}}, kOk, Without(kWebcam, {V4L2_CID_GAIN})},
        {"no such device or address, for one control",
         {{V4L2_CID_SATURATION, ENXIO}},
         kOk,
         Without(kWebcam, {V4L2_CID_SATURATION})},
        {"two in a row",
         {{V4L2_CID_CONTRAST, EIO}, {V4L2_CID_SATURATION, EBUSY}},
         kOk,
         Without(kWebcam, {V4L2_CID_CONTRAST, V4L2_CID_SATURATION})},
        {"the menu", {{kMenu, EIO}}, kOk, Without(kWebcam, {kMenu})},
        {"before a driver-specific control",
         {{V4L2_CID_SHARPNESS, EIO}},
         kOk,
         Without(kWebcam, {V4L2_CID_SHARPNESS})},
        {"the driver-specific control",
         {{kDriverOwn, ERANGE}},
         kOk,
         Without(kWebcam, {kDriverOwn})},
        {"in the camera class",
         {{V4L2_CID_FOCUS_ABSOLUTE, EBUSY}},
         kOk,
         Without(kWebcam, {V4L2_CID_FOCUS_ABSOLUTE})},
        {"the first of the camera class",
         {{V4L2_CID_EXPOSURE_ABSOLUTE, EINVAL}},
         kOk,
         Without(kWebcam, {V4L2_CID_EXPOSURE_ABSOLUTE})},
        {"the last control",
         {{V4L2_CID_ZOOM_ABSOLUTE, EIO}},
         kOk,
         Without(kWebcam, {V4L2_CID_ZOOM_ABSOLUTE})},
        {"one in each class",
         {{V4L2_CID_BRIGHTNESS, EBUSY}, {V4L2_CID_FOCUS_ABSOLUTE, EIO}},
         kOk,
         Without(kWebcam, {V4L2_CID_BRIGHTNESS, V4L2_CID_FOCUS_ABSOLUTE})},
        {"the device gone, mid-list", {{V4L2_CID_SATURATION, ENODEV}}, kDeviceNotConnected, {}},
        {"the device gone, after a failing control",
         {{V4L2_CID_SATURATION, EIO}, {V4L2_CID_GAIN, ENODEV}},
         kDeviceNotConnected,
         {}},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.why);
        ScriptedDriver driver;
        driver.ids = {kWebcam.begin(), kWebcam.end()};
        driver.failing = c.failing;
        std::vector<ListedControl> listed;
        EXPECT_EQ(WalkControls(driver.Queries(), driver.Menus(), &listed), c.result);
        if (Succeeded(c.result)) {
            EXPECT_EQ(ListedIds(listed), c.listed);
        }
        // A query that fails may be a transfer to the camera each time: no
        // query is sent twice, a healthy control is reached once and a
        // failing one at most twice (by the walk, then directly).
        for (std::uint32_t sent : driver.asked) EXPECT_EQ(driver.TimesAsked(sent), 1u) << sent;
        if (Succeeded(c.result)) {
            for (const auto& [id, times] : driver.reached) {
                EXPECT_LE(times, c.failing.count(id) != 0 ? 2 : 1) << std::hex << id;
            }
        }
        std::printf("%-45s %zu queries for %zu controls\n", c.why, driver.asked.size(),
                    listed.size());
    }
}

TEST(ControlWalk, EndsWithoutExtraQueriesPastTheCameraClass)
{
    // vivid's controls: the user class, then its own class after the camera
    // class. The walk stops at the first control it would not show anyway.
    ScriptedDriver driver;
    driver.ids = {V4L2_CID_BRIGHTNESS, V4L2_CID_GAIN, kPrivateClass, kPrivateClass + 1};
    std::vector<ListedControl> listed;
    ASSERT_EQ(WalkControls(driver.Queries(), driver.Menus(), &listed), kOk);
    EXPECT_EQ(ListedIds(listed), (std::vector<std::uint32_t>{V4L2_CID_BRIGHTNESS, V4L2_CID_GAIN}));
    EXPECT_EQ(driver.asked,
              (std::vector<std::uint32_t>{kWalkFlags, V4L2_CID_BRIGHTNESS | kWalkFlags,
                                          V4L2_CID_GAIN | kWalkFlags}));
}

TEST(ControlWalk, DriversThatCannotBeWalkedEndTheListing)
{
    ScriptedDriver noControls;
    noControls.withoutControls = true;
    std::vector<ListedControl> listed;
    EXPECT_EQ(WalkControls(noControls.Queries(), noControls.Menus(), &listed), kOk);
    EXPECT_TRUE(listed.empty());

    // Answers its first control whatever it is asked: the walk ends with what it has.
    ScriptedDriver stuck;
    stuck.ids = {V4L2_CID_BRIGHTNESS, V4L2_CID_CONTRAST};
    stuck.stuck = true;
    listed.clear();
    EXPECT_EQ(WalkControls(stuck.Queries(), stuck.Menus(), &listed), kOk);
    EXPECT_EQ(ListedIds(listed), std::vector<std::uint32_t>{V4L2_CID_BRIGHTNESS});
    EXPECT_LT(stuck.asked.size(), kMostQueries);

    // A device shut down or found gone before: the calls are not made.
    for (HResult notMade : {kShutdown, kDeviceNotConnected}) {
        ScriptedDriver closed;
        closed.ids = {V4L2_CID_BRIGHTNESS};
        closed.notMade = notMade;
        listed.clear();
        EXPECT_EQ(WalkControls(closed.Queries(), closed.Menus(), &listed), notMade);
        EXPECT_EQ(closed.asked.size(), 1u);
    }
}

TEST(ControlWalk, AMenuThatCannotBeReadIsLeftOutUnlessTheDeviceIsGone)
{
    const std::pair<int, HResult> cases[] = {
        {0, kOk}, {EIO, kOk}, {ENXIO, kOk}, {ENODEV, kDeviceNotConnected}};
    for (const auto& [error, result] : cases) {
        SCOPED_TRACE(error);
        ScriptedDriver driver;
        driver.ids = {V4L2_CID_BRIGHTNESS, kMenu, V4L2_CID_SHARPNESS};
        driver.menuError = error;
        std::vector<ListedControl> listed;
        ASSERT_EQ(WalkControls(driver.Queries(), driver.Menus(), &listed), result);
        if (Failed(result)) continue;
        if (error == 0) {
            ASSERT_EQ(listed.size(), 3u);
            EXPECT_EQ(listed[1].info.menu,
                      (std::vector<MenuEntry>{{0, u"Entry 0"}, {1, u"Entry 1"}, {3, u"Entry 3"}}));
        } else {
            EXPECT_EQ(ListedIds(listed),
                      (std::vector<std::uint32_t>{V4L2_CID_BRIGHTNESS, V4L2_CID_SHARPNESS}));
        }
    }
}

using States = std::vector<ControlState>;

States StatesOf(const std::vector<ListedControl>& listed)
{
    States states;
    for (const ListedControl& c : listed) {
        states.push_back({c.info.id, c.info.value, c.info.readOnly, c.info.inactive});
    }
    return states;
}

// The states are read without a walk and without menus: one query per id,
// the values together.
TEST(ControlStates, EachIdIsAskedForDirectlyAndTheValuesReadTogether)
{
    ScriptedDriver driver;
    driver.ids = {V4L2_CID_BRIGHTNESS, V4L2_CID_GAIN, kMenu, kButton, V4L2_CID_EXPOSURE_ABSOLUTE};
    driver.flags = {{V4L2_CID_GAIN, V4L2_CTRL_FLAG_INACTIVE},
                    {V4L2_CID_EXPOSURE_ABSOLUTE, V4L2_CTRL_FLAG_GRABBED}};
    const std::vector<std::uint32_t> ids = {V4L2_CID_GAIN, kMenu, V4L2_CID_BRIGHTNESS, kButton,
                                            V4L2_CID_EXPOSURE_ABSOLUTE};
    std::vector<ListedControl> states;
    ASSERT_EQ(ReadControlStates(ids, driver.Queries(), driver.Reads(), &states), kOk);
    EXPECT_EQ(StatesOf(states), (States{{V4L2_CID_GAIN, 0x13, false, true},
                                        {kMenu, 0x18, false, false},
                                        {V4L2_CID_BRIGHTNESS, 0x00, false, false},
                                        {kButton, 0, false, false},
                                        {V4L2_CID_EXPOSURE_ABSOLUTE, 0x02, true, false}}));
    EXPECT_EQ(driver.asked, ids);
    EXPECT_EQ(driver.readBatches, std::vector<std::uint32_t>{4});  // the button has no value
    EXPECT_TRUE(states[1].info.menu.empty());
}

struct StatesCase {
    const char* why;
    std::map<std::uint32_t, int> failing;
    std::map<std::uint32_t, HResult> unreadable;
    HResult result;
    std::vector<std::uint32_t> kept;
};

TEST(ControlStates, AControlThatCannotBeReadNowIsLeftOut)
{
    const std::uint32_t notThere = V4L2_CID_HUE;
    const std::uint32_t walking = V4L2_CID_BRIGHTNESS | V4L2_CTRL_FLAG_NEXT_CTRL;
    const std::uint32_t otherClass = kPrivateClass;
    const StatesCase cases[] = {
        {"all there", {}, {}, kOk, {V4L2_CID_BRIGHTNESS, V4L2_CID_GAIN, V4L2_CID_SHARPNESS}},
        {"a query fails",
         {{V4L2_CID_GAIN, EBUSY}},
         {},
         kOk,
         {V4L2_CID_BRIGHTNESS, V4L2_CID_SHARPNESS}},
        {"one for a control the driver answers with ENXIO",
         {{V4L2_CID_GAIN, ENXIO}},
         {},
         kOk,
         {V4L2_CID_BRIGHTNESS, V4L2_CID_SHARPNESS}},
        {"a value cannot be read",
         {},
         {{V4L2_CID_SHARPNESS, kGenFailure}},
         kOk,
         {V4L2_CID_BRIGHTNESS, V4L2_CID_GAIN}},
        {"the device gone at a query", {{V4L2_CID_GAIN, ENODEV}}, {}, kDeviceNotConnected, {}},
        {"the device gone at a read",
         {},
         {{V4L2_CID_GAIN, kDeviceNotConnected}},
         kDeviceNotConnected,
         {}},
    };
    for (const StatesCase& c : cases) {
        SCOPED_TRACE(c.why);
        ScriptedDriver driver;
        driver.ids = {V4L2_CID_BRIGHTNESS, V4L2_CID_GAIN, V4L2_CID_SHARPNESS, otherClass};
        driver.failing = c.failing;
        driver.unreadable = c.unreadable;
        // Ids the program does not show, or that would make the query walk, are left out too.
        const std::vector<std::uint32_t> ids = {
            V4L2_CID_BRIGHTNESS, notThere, V4L2_CID_GAIN, walking, otherClass, V4L2_CID_SHARPNESS};
        std::vector<ListedControl> states;
        ASSERT_EQ(ReadControlStates(ids, driver.Queries(), driver.Reads(), &states), c.result);
        if (Succeeded(c.result)) {
            EXPECT_EQ(ListedIds(states), c.kept);
        }
        EXPECT_EQ(driver.TimesAsked(walking), 0u);
    }
}

struct MenuRangeCase {
    const char* why;
    std::int64_t minimum, maximum;
    std::vector<std::uint32_t> asked;
};

// Menu indices are 32-bit: a range past them asks nothing, and no index is
// asked for twice through a wrapped count.
TEST(ControlWalk, MenuIndicesStayWithinThirtyTwoBits)
{
    constexpr std::int64_t kTop = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kLastIndex = std::numeric_limits<std::uint32_t>::max();
    const MenuRangeCase cases[] = {
        {"plain", 0, 3, {0, 1, 2, 3}},
        {"negative minimum", -5, 1, {0, 1}},
        {"empty", 5, 2, {}},
        {"up to the last index", kLastIndex - 1, kTop, {0xfffffffe, 0xffffffff}},
        {"past the last index", kLastIndex + 1, kLastIndex + 3, {}},
        {"at the top of the range", kTop - 1, kTop, {}},
        {"the whole range", std::numeric_limits<std::int64_t>::min(), kTop, {}},  // 1024 asked
    };
    for (const MenuRangeCase& c : cases) {
        SCOPED_TRACE(c.why);
        v4l2_query_ext_ctrl query{};
        query.id = kMenu;
        query.type = V4L2_CTRL_TYPE_MENU;
        query.minimum = c.minimum;
        query.maximum = c.maximum;
        std::vector<std::uint32_t> asked;
        const QueryMenu ask = [&asked](v4l2_querymenu* item, int* error) {
            *error = 0;
            asked.push_back(item->index);
            return kOk;
        };
        ControlInfo info;
        info.kind = ControlKind::Menu;
        ASSERT_EQ(ReadMenu(query, ask, &info), kOk);
        EXPECT_EQ(info.menu.size(), asked.size());
        if (c.minimum == std::numeric_limits<std::int64_t>::min()) {
            EXPECT_EQ(asked.size(), 1024u);  // the longest menu read
            EXPECT_EQ(asked.back(), 1023u);
        } else {
            EXPECT_EQ(asked, c.asked);
        }
    }
}

}  // namespace
