/*
 * Tests listing a device's modes. Modes are sorted and de-duplicated, and each list is cached per
 * link. The open device is listed from its reader; any other device is opened briefly, and then
 * the first is reopened in its mode. A failed open leaves nothing cached, and a failed reopen
 * leaves the camera closed.
 */
#include "CameraCapture.h"
#include "FakeCamera.h"

#include <gtest/gtest.h>

using namespace capture;
using capture::fake::Call;
using capture::fake::FakeBackend;
using capture::fake::VideoType;

namespace {

class ListModesTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Cam A is the one opened in several tests; Cam B is the one listed while A is open.
        backend.AddDevice(MakeDevice(u"Cam A", u"link-A",
                                     {VideoType(kSubtypeYuy2, 640, 480, 30, 1),
                                      VideoType(kSubtypeMjpg, 1280, 720, 30, 1),
                                      VideoType(kSubtypeMjpg, 1920, 1080, 30, 1)}));
        backend.AddDevice(MakeDevice(
            u"Cam B", u"link-B",
            {VideoType(kSubtypeNv12, 320, 240, 30, 1), VideoType(kSubtypeNv12, 800, 600, 15, 1)}));
    }

    FakeBackend backend;
    std::unique_ptr<CameraCapture> camera = std::make_unique<CameraCapture>(backend);
};

TEST_F(ListModesTest, OrdersByAreaThenRoundedRateThenSubtypeKeepingNativeOrderOtherwise)
{
    // Cam B's native types are replaced before any listing. The order is largest area first, then
    // higher rounded rate, then preferred subtypes, with native order kept among equals.
    backend.device(1).nativeTypes = {
        VideoType(kSubtypeMjpg, 1280, 720, 30, 1),  // after the YUY2 of the same size and rate
        VideoType(kSubtypeNv12, 1280, 720, 60, 1),
        VideoType(kSubtypeNv12, 1280, 720, 15, 1),
        VideoType(kSubtypeNv12, 1280, 720, 30000,
                  1001),  // rounds to 30: native order with the next
        VideoType(kSubtypeNv12, 1280, 720, 30, 1),
        VideoType(kSubtypeYuy2, 1280, 720, 30, 1),
        VideoType(kSubtypeMjpg, 1440, 1000, 30,
                  1),  // same area as 1600x900, same rate, not preferred
        VideoType(kSubtypeMjpg, 1600, 900, 30, 1),
        VideoType(kSubtypeYuy2, 1600, 900, 30, 1),
        VideoType(kSubtypeMjpg, 1920, 1080, 30, 1),
        VideoType(kSubtypeNv12, 1280, 720, 30, 1),  // exact duplicate: listed once
    };
    // 1440x1000 and 1600x900 have the same area, so the preferred YUY2 leads and the two MJPG
    // modes keep native order. 30000/1001 rounds to 30 and stays before the native 30/1 that
    // follows it.
    const std::vector<CameraMode> expected = {
        {1920, 1080, 30, 1, kSubtypeMjpg}, {1600, 900, 30, 1, kSubtypeYuy2},
        {1440, 1000, 30, 1, kSubtypeMjpg}, {1600, 900, 30, 1, kSubtypeMjpg},
        {1280, 720, 60, 1, kSubtypeNv12},  {1280, 720, 30000, 1001, kSubtypeNv12},
        {1280, 720, 30, 1, kSubtypeNv12},  {1280, 720, 30, 1, kSubtypeYuy2},
        {1280, 720, 30, 1, kSubtypeMjpg},  {1280, 720, 15, 1, kSubtypeNv12},
    };
    EXPECT_EQ(camera->ListModes(u"link-B"), expected);
}

TEST_F(ListModesTest, OpenDeviceIsListedWithoutClosingIt)
{
    ASSERT_TRUE(camera->Open(u"link-A", 0, 0, 0));
    const SourceReader* open = camera->reader.get();
    backend.ClearCalls();
    // The open device is listed from its reader, so neither enumeration nor a source shutdown
    // happens.
    const std::vector<CameraMode> modes = camera->ListModes(u"link-A");
    ASSERT_EQ(modes.size(), 3u);
    EXPECT_EQ(modes.front(), (CameraMode{1920, 1080, 30, 1, kSubtypeMjpg}));
    EXPECT_EQ(camera->reader.get(), open);
    EXPECT_EQ(backend.CallCount(Call::SourceShutdown), 0);
    EXPECT_EQ(backend.CallCount(Call::EnumDeviceSources), 0);
}

TEST_F(ListModesTest, AnotherDeviceIsOpenedBrieflyAndTheFirstReopenedInItsMode)
{
    // Opened in a specific mode so the test can check that the reopen after listing restores it.
    ASSERT_TRUE(camera->Open(u"link-A", 1280, 720, 30));
    camera->lastError = u"before";
    const std::vector<CameraMode> modes = camera->ListModes(u"link-B");
    EXPECT_EQ(modes, (std::vector<CameraMode>{{800, 600, 15, 1, kSubtypeNv12},
                                              {320, 240, 30, 1, kSubtypeNv12}}));
    EXPECT_TRUE(camera->reader);
    EXPECT_EQ(camera->symbolicLink, u"link-A");
    EXPECT_EQ(camera->width, 1280u);
    EXPECT_EQ(camera->height, 720u);
    EXPECT_EQ(camera->fps, 30);
    EXPECT_EQ(backend.CallCount(Call::SourceShutdown), 2)
        << "the first device's and the listed one's";
    EXPECT_EQ(backend.LiveObjects(), 2);
    EXPECT_EQ(backend.SourcesReleasedWithoutShutdown(), 0);
}

TEST_F(ListModesTest, CachedListIsReturnedWithoutOpeningAnything)
{
    ASSERT_TRUE(camera->Open(u"link-A", 0, 0, 0));
    const std::vector<CameraMode> first = camera->ListModes(u"link-B");
    ASSERT_FALSE(first.empty());
    // Clearing the native types proves that the second answer comes from modeCache, not from the
    // device.
    backend.device(1).nativeTypes.clear();  // what the device says now no longer matters
    backend.ClearCalls();
    EXPECT_EQ(camera->ListModes(u"link-B"), first);
    EXPECT_TRUE(backend.calls().empty());
    EXPECT_EQ(camera->modeCache.count(u"link-B"), 1u);
}

TEST_F(ListModesTest, EmptyLinkListsNothing)
{
    camera->lastError = u"unchanged";
    EXPECT_TRUE(camera->ListModes(u"").empty());
    // An empty link returns before any backend call and leaves lastError alone.
    EXPECT_EQ(backend.calls().size(), 2u) << "only the start-up calls";
    EXPECT_EQ(camera->lastError, u"unchanged");
}

TEST_F(ListModesTest, DeviceThatCannotBeOpenedIsTriedAgainLater)
{
    // With kBusy on open, the listing fails with the open-error text and nothing is cached, so the
    // next listing, after the device recovers, tries again.
    backend.device(1).openResult = kBusy;
    EXPECT_TRUE(camera->ListModes(u"link-B").empty());
    EXPECT_EQ(camera->lastError.substr(0, 26), u"Opening the camera failed ");
    EXPECT_TRUE(camera->modeCache.empty());
    EXPECT_FALSE(camera->reader) << "nothing was open, nothing is reopened";

    backend.device(1).openResult = kOk;
    EXPECT_EQ(camera->ListModes(u"link-B").size(), 2u);
}

TEST_F(ListModesTest, FailedReopenLeavesTheCameraClosedWithItsReason)
{
    ASSERT_TRUE(camera->Open(u"link-A", 0, 0, 0));
    backend.Fail(Call::CreateSourceReader, kBusy, 2,
                 1);  // after the listed device, the reopen's two attempts
    // The listing itself still succeeds; only the reopen fails, leaving no reader and no live
    // backend object.
    EXPECT_EQ(camera->ListModes(u"link-B").size(), 2u);
    EXPECT_FALSE(camera->reader);
    EXPECT_EQ(camera->lastError.substr(0, 34), u"Starting the camera reader failed ");
    EXPECT_EQ(backend.LiveObjects(), 0);
}

}  // namespace
