// What the daemon's words for a stream or link that failed become: the codes
// whose texts and hints the program shows. No daemon needed.
#include "capture/pipewire/PwCamera.h"
#include "capture/pipewire/PwSession.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace capture;
using namespace capture::pipewire;

TEST(PipeWireStreamError, TheDaemonsReasonBecomesTheCodeTheProgramExplains)
{
    const std::pair<const char*, HResult> cases[] = {
        // A link into a camera that a program holds straight through V4L2.
        {"error set output format: -16 (Device or resource busy)", kBusy},
        {"failed to open device: Permission denied", kAccessDenied},
        {"error alloc buffers: -28 (No space left on device)", kDiskFull},
        {"no more input formats", kInvalidMediaType},
        {"error set output format: -22 (Invalid argument)", kInvalidMediaType},
        {"error: No such device", kDeviceNotConnected},
        {"something else went wrong", kFail},
        {"", kFail},
        {nullptr, kFail},
    };
    for (const auto& [error, code] : cases) {
        SCOPED_TRACE(error != nullptr ? error : "(none)");
        EXPECT_EQ(ResultOfStreamError(error), code);
    }
}

TEST(PipeWireNodes, OnlyVideoSourcesInTheCameraRoleAreCameras)
{
    EXPECT_TRUE(IsCameraNode("Video/Source", "Camera"));
    EXPECT_FALSE(IsCameraNode("Video/Source", ""));            // a screen cast, a virtual source
    EXPECT_FALSE(IsCameraNode("Video/Source", "Screen"));
    EXPECT_FALSE(IsCameraNode("Stream/Output/Video", "Camera"));  // another program's output
    EXPECT_FALSE(IsCameraNode("Audio/Source", "Camera"));
}

TEST(PipeWireNodes, TheBusIsTheDriversOwnWhereKnown)
{
    // As the V4L2 backend reads it, so that a camera known from there is found again.
    EXPECT_EQ(BusOfDevice("usb-0000:00:14.0-1", "pci-0000:00:14.0-usb-0:1:1.0"), "usb-0000:00:14.0-1");
    EXPECT_EQ(BusOfDevice(nullptr, "pci-0000:00:14.0-usb-0:1:1.0"), "pci-0000:00:14.0-usb-0:1:1.0");
    EXPECT_EQ(BusOfDevice("", nullptr), "");
}

TEST(PipeWireNodes, AnyBrokenConnectionIsALostDaemon)
{
    // The core passes the socket's own code on.
    for (const int error : {EPIPE, ECONNRESET, ECONNABORTED, ENOTCONN, ESHUTDOWN, EIO}) {
        EXPECT_TRUE(IsLostConnection(-error)) << error;
    }
    // Errors of one request leave the connection as it was.
    for (const int error : {ENOENT, EINVAL, EPERM, ENOMEM, EBUSY, 0}) {
        EXPECT_FALSE(IsLostConnection(-error)) << error;
    }
}

// Node names are not always unique: the node made first keeps its name as
// its link, later ones are told apart by their serials.
TEST(PipeWireNodes, NodesSharingANameGetLinksOfTheirOwn)
{
    std::vector<CameraNode> cameras(4);
    cameras[0].name = "cam";
    cameras[0].serial = 90;
    cameras[1].name = "other";
    cameras[1].serial = 91;
    cameras[2].name = "cam";
    cameras[2].serial = 40;
    cameras[3].name = "cam";
    cameras[3].serial = 95;
    AssignLinks(cameras);
    EXPECT_EQ(cameras[0].link, "cam#90");
    EXPECT_EQ(cameras[1].link, "other");
    EXPECT_EQ(cameras[2].link, "cam");
    EXPECT_EQ(cameras[3].link, "cam#95");
}

TEST(PipeWireNodes, OnlyOldVersionsTargetANodeById)
{
    EXPECT_TRUE(TargetsByNodeId("0.3.48"));
    EXPECT_TRUE(TargetsByNodeId("0.3.63"));
    EXPECT_FALSE(TargetsByNodeId("0.3.64"));
    EXPECT_FALSE(TargetsByNodeId("0.3.65"));
    EXPECT_FALSE(TargetsByNodeId("1.0.0"));
    EXPECT_FALSE(TargetsByNodeId("1.2.7"));
    EXPECT_FALSE(TargetsByNodeId(nullptr));
    EXPECT_FALSE(TargetsByNodeId("garbage"));
}
