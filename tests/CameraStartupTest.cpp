/*
 * Checks that StartFirstCamera tries the fake backend's devices in the order they were added and
 * stops at the first one that opens. It returns nullopt on success; otherwise it returns the text
 * of the first failure. camera.lastError keeps an earlier device's failure text even after a later
 * device opens.
 */
#include "CameraCapture.h"
#include "FakeCamera.h"
#include "MainFrame.h"

#include <gtest/gtest.h>

using namespace capture;
using capture::fake::FakeBackend;

namespace {

const std::u16string kBusyText =
    u"Opening the camera failed (0x800700AA). The camera may be in use by another application.";
const std::u16string kDeniedPrefix = u"Opening the camera failed (0x80070005)";

TEST(CameraStartupTest, OpensTheFirstDeviceThatWorks)
{
    FakeBackend backend;
    // The busy first device fails and the second opens, so the camera ends on link-2 rather than
    // link-3.
    backend.AddDevice(MakeDevice(u"Broken", u"link-1")).openResult = kBusy;
    backend.AddDevice(MakeDevice(u"Good", u"link-2"));
    backend.AddDevice(MakeDevice(u"Never tried", u"link-3"));
    CameraCapture camera(backend);
    EXPECT_EQ(StartFirstCamera(camera), std::nullopt);
    EXPECT_TRUE(camera.reader);
    EXPECT_EQ(camera.symbolicLink, u"link-2");
    EXPECT_EQ(camera.lastError, kBusyText) << "the text of the failure before it stays";
}

TEST(CameraStartupTest, ReportsTheFirstFailureWhenEveryDeviceFails)
{
    FakeBackend backend;
    backend.AddDevice(MakeDevice(u"Busy", u"link-1")).openResult = kBusy;
    backend.AddDevice(MakeDevice(u"Denied", u"link-2")).openResult = kAccessDenied;
    CameraCapture camera(backend);
    // The denied second device fails as well, but the first device's busy text is the one
    // returned.
    EXPECT_EQ(StartFirstCamera(camera), kBusyText);
    EXPECT_EQ(camera.lastError, kBusyText);
    EXPECT_FALSE(camera.reader);
}

TEST(CameraStartupTest, ReportsTheListingsTextWithoutDevices)
{
    FakeBackend backend;
    CameraCapture camera(backend);
    // With no devices, the result is the listing's own message rather than an open failure.
    EXPECT_EQ(StartFirstCamera(camera), u"No cameras were detected.");
}

}  // namespace
