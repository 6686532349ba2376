/*
 * Tests the camera object's lifetime against the fake backend. Construction starts COM and then
 * Media Foundation, and it records a fixed text when either fails. Destruction shuts Media
 * Foundation down exactly once. Close releases the device but keeps the link, rate, error text and
 * mode cache.
 */
#include "CameraCapture.h"
#include "FakeCamera.h"

#include <gtest/gtest.h>

using namespace capture;
using capture::fake::Call;
using capture::fake::FakeBackend;

namespace {

const std::u16string kStartFailure =
    u"Media Foundation could not be initialized. The Windows Media Feature Pack may be missing.";

// One start-up outcome: the results the fake returns for COM initialization and for Startup,
// whether Startup should be reached, and whether the error text should be set.
struct StartCase {
    const char* name;
    HResult com;
    HResult startup;
    bool startupCalled;
    bool failed;
};

class CameraStartTest : public testing::TestWithParam<StartCase> {};

TEST_P(CameraStartTest, StartsComThenMediaFoundationAndReportsFailure)
{
    const StartCase& c = GetParam();
    FakeBackend backend;
    backend.Fail(Call::InitializeCom, c.com);
    backend.Fail(Call::Startup, c.startup);
    {
        CameraCapture camera(backend);
        EXPECT_EQ(camera.lastError, c.failed ? kStartFailure : u"");
        EXPECT_EQ(backend.CallCount(Call::Startup), c.startupCalled ? 1 : 0);
        EXPECT_FALSE(camera.reader);
        EXPECT_FALSE(camera.source);
        EXPECT_EQ(camera.subtype, kGuidNull);
        EXPECT_FALSE(camera.lastFrame.IsOk());
    }
    // Shut down exactly once, whatever the start-up result was.
    EXPECT_EQ(backend.CallCount(Call::Shutdown), 1);
}

// Only a failed COM call skips Startup. Success codes other than kOk, such as kChangedMode or 1,
// count as success, and a Startup failure is reported even after kChangedMode.
INSTANTIATE_TEST_SUITE_P(
    Cases, CameraStartTest,
    testing::Values(StartCase{"Ok", kOk, kOk, true, false},
                    StartCase{"AlreadySingleThreadedApartment", kChangedMode, kOk, true, false},
                    StartCase{"OtherSuccessCode", 1, kOk, true, false},
                    StartCase{"ComFails", kFail, kOk, false, true},
                    StartCase{"ComOutOfMemory", kOutOfMemory, kOk, false, true},
                    StartCase{"StartupFails", kOk, kFail, true, true},
                    StartCase{"StartupFailsOnChangedMode", kChangedMode, kNotImplemented, true,
                              true}),
    [](const testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

TEST(CameraCaptureTest, DestroyingAnUnusedCameraOnlyStartsAndShutsDown)
{
    FakeBackend backend;
    {
        CameraCapture camera(backend);
    }
    // With no device attached, these three calls are the whole traffic, in this order.
    EXPECT_EQ(backend.calls(),
              (std::vector<Call>{Call::InitializeCom, Call::Startup, Call::Shutdown}));
}

TEST(CameraCaptureTest, CloseReleasesTheDeviceAndKeepsLinkRateErrorAndModes)
{
    FakeBackend backend;
    backend.AddDevice(MakeDevice(u"Cam", u"link-1"));
    CameraCapture camera(backend);
    AttachDevice(backend, camera, u"link-1");
    camera.lastError = u"earlier failure";
    camera.modeCache[u"link-1"] = {CameraMode{640, 480, 30, 1, kSubtypeYuy2}};
    ASSERT_GT(backend.LiveObjects(), 0);

    // Closing twice checks that Close can be repeated: the second round must not shut the source
    // down again, so the shutdown count stays at one.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        camera.Close();
        EXPECT_FALSE(camera.reader);
        EXPECT_FALSE(camera.source);
        EXPECT_EQ(camera.width, 0u);
        EXPECT_EQ(camera.height, 0u);
        EXPECT_EQ(camera.stride, 0);
        EXPECT_EQ(camera.subtype, kGuidNull);
        EXPECT_FALSE(camera.lastFrame.IsOk());
        EXPECT_EQ(camera.symbolicLink, u"link-1");
        EXPECT_EQ(camera.fps, 30);
        EXPECT_EQ(camera.lastError, u"earlier failure");
        EXPECT_EQ(camera.modeCache.size(), 1u);
        EXPECT_EQ(backend.LiveObjects(), 0);
        EXPECT_EQ(backend.SourcesReleasedWithoutShutdown(), 0);
        EXPECT_EQ(backend.CallCount(Call::SourceShutdown), 1);
    }
}

TEST(CameraCaptureTest, DestructionShutsTheOpenSourceDownBeforeMediaFoundation)
{
    FakeBackend backend;
    backend.AddDevice(MakeDevice(u"Cam", u"link-1"));
    {
        CameraCapture camera(backend);
        AttachDevice(backend, camera, u"link-1");
        backend.ClearCalls();
    }
    // ClearCalls dropped the set-up traffic, so only teardown is compared here: the open source is
    // shut down before Media Foundation.
    EXPECT_EQ(backend.calls(), (std::vector<Call>{Call::SourceShutdown, Call::Shutdown}));
    EXPECT_EQ(backend.LiveObjects(), 0);
    EXPECT_EQ(backend.SourcesReleasedWithoutShutdown(), 0);
}

}  // namespace
