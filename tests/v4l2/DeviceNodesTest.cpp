/*
 * Exercises the helpers that find V4L2 capture nodes. A name counts only as "video" plus a decimal
 * number, and matching names are ordered by that number. A directory scan returns full paths in
 * that order. The capability struct decides whether a node is listed, and open and query errors
 * choose a NodeListing. The fixed-size card and bus fields are read as strings.
 */
#include "DeviceNodes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace capture::v4l2;

namespace {

TEST(DeviceNodes, NumberOfVideoNodeNames)
{
    // Only digits may follow "video": a sign, a letter, a prefix or no digits at all gives
    // nullopt. 99999999999 is above 4294967295, the largest uint32_t, so that name is refused too.
    const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
        {"video0", 0u},
        {"video9", 9u},
        {"video10", 10u},
        {"video123", 123u},
        {"video", std::nullopt},
        {"video1a", std::nullopt},
        {"videoX", std::nullopt},
        {"vbi0", std::nullopt},
        {"media0", std::nullopt},
        {"xvideo1", std::nullopt},
        {"video-1", std::nullopt},
        {"video99999999999", std::nullopt},
    };
    for (const auto& [name, number] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(VideoNodeNumber(name), number);
    }
}

TEST(DeviceNodes, OrderIsNumericAndOnlyVideoNodes)
{
    const std::vector<std::string> names{"video10", "media0", "video2", "video9",
                                         "video1",  "v4l",    "video0", "video11"};
    // The order is by the parsed number, so video10 follows video9, where string order would put
    // it before video2. Names with no number, such as media0 and v4l, are dropped.
    EXPECT_EQ(OrderVideoNodes(names), (std::vector<std::string>{"video0", "video1", "video2",
                                                                "video9", "video10", "video11"}));
}

TEST(DeviceNodes, ListsVideoNodesOfADirectoryInOrder)
{
    // mkdtemp overwrites the trailing XXXXXX in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/orvane-nodes-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr) << std::strerror(errno);
    const std::string directory = pattern;
    // Plain files stand in for device nodes. The result joins the directory and the name, and it
    // leaves out media0 and videoextra.
    for (const char* name : {"video10", "video2", "media0", "video0", "videoextra"}) {
        std::ofstream(directory + "/" + name).put('x');
    }
    EXPECT_EQ(ListVideoNodes(directory),
              (std::vector<std::string>{directory + "/video0", directory + "/video2",
                                        directory + "/video10"}));
    std::filesystem::remove_all(directory);
    // Once the directory is gone, listing yields an empty vector rather than failing.
    EXPECT_TRUE(ListVideoNodes(directory).empty());
}

struct CapabilityCase {
    const char* name;
    std::uint32_t capabilities;
    std::uint32_t deviceCaps;
    bool listed;
};

TEST(DeviceNodes, OnlySinglePlanarStreamingCaptureNodesQualify)
{
    // With V4L2_CAP_DEVICE_CAPS set, device_caps describes the opened node and capabilities
    // describes the whole device. Without that flag only capabilities is used, which is why the
    // last case is refused although its device_caps claims capture. A node qualifies only with
    // single-planar video capture and streaming together.
    const std::uint32_t deviceCaps = V4L2_CAP_DEVICE_CAPS;
    const std::uint32_t capture = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    const CapabilityCase cases[] = {
        {"capture node", deviceCaps | capture | V4L2_CAP_META_CAPTURE, capture, true},
        {"metadata node of a capture device", deviceCaps | capture | V4L2_CAP_META_CAPTURE,
         V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING, false},
        {"output node", deviceCaps | capture | V4L2_CAP_VIDEO_OUTPUT,
         V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_STREAMING, false},
        {"multiplanar only", deviceCaps | V4L2_CAP_VIDEO_CAPTURE_MPLANE | V4L2_CAP_STREAMING,
         V4L2_CAP_VIDEO_CAPTURE_MPLANE | V4L2_CAP_STREAMING, false},
        {"read() only", deviceCaps | V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_READWRITE,
         V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_READWRITE, false},
        {"old driver without node capabilities", capture, 0, true},
        {"old driver, output only", V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_STREAMING, capture, false},
    };
    for (const CapabilityCase& c : cases) {
        SCOPED_TRACE(c.name);
        v4l2_capability capability{};
        capability.capabilities = c.capabilities;
        capability.device_caps = c.deviceCaps;
        EXPECT_EQ(IsStreamingCapture(NodeCapabilities(capability)), c.listed);
        // With no open or query error, ClassifyNode agrees with IsStreamingCapture: Capture when
        // the node qualifies, Skip otherwise.
        EXPECT_EQ(ClassifyNode(0, 0, NodeCapabilities(capability)),
                  c.listed ? NodeListing::Capture : NodeListing::Skip);
    }
}

TEST(DeviceNodes, WhatAnOutputNodeSaysOfItselfIsNotKept)
{
    // In these cases a set lasts with capture or metadata capture alone. Any output or
    // memory-to-memory bit, even beside capture as in the loopback case, makes it not last.
    const struct {
        const char* name;
        std::uint32_t capabilities;
        bool lasts;
    } cases[] = {
        {"capture", V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING, true},
        {"metadata", V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING, true},
        {"loopback before a program writes to it", V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_STREAMING,
         false},
        {"loopback with both", V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_OUTPUT, false},
        {"multiplanar output", V4L2_CAP_VIDEO_OUTPUT_MPLANE, false},
        {"memory to memory", V4L2_CAP_VIDEO_M2M | V4L2_CAP_STREAMING, false},
        {"multiplanar memory to memory", V4L2_CAP_VIDEO_M2M_MPLANE, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CapabilitiesLast(c.capabilities), c.lasts);
    }
}

TEST(DeviceNodes, NodesThatCannotBeReadAreSkippedUnlessAccessIsDenied)
{
    const std::uint32_t capture = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    // Only EACCES and EPERM from open give Inaccessible. Any other open error gives Skip, and so
    // does a failed capability query after a good open.
    const std::tuple<int, int, NodeListing> cases[] = {
        {EACCES, 0, NodeListing::Inaccessible},
        {EPERM, 0, NodeListing::Inaccessible},
        {ENOENT, 0, NodeListing::Skip},
        {ENODEV, 0, NodeListing::Skip},
        {EBUSY, 0, NodeListing::Skip},
        {0, ENOTTY, NodeListing::Skip},  // not a V4L2 device
    };
    for (const auto& [openError, queryError, listing] : cases) {
        SCOPED_TRACE(testing::Message() << "open " << openError << ", query " << queryError);
        EXPECT_EQ(ClassifyNode(openError, queryError, capture), listing);
    }
}

TEST(DeviceNodes, CardNameStopsAtNulOrTheFieldEnd)
{
    v4l2_capability capability{};
    // Seventeen bytes copy no terminator, so the zeroed struct supplies the NUL that ends the
    // name.
    std::memcpy(capability.card, "Integrated Camera", 17);
    EXPECT_EQ(CardName(capability), "Integrated Camera");

    // With no NUL, the name is the whole field and nothing beyond it.
    std::memset(capability.card, 'A', sizeof capability.card);  // no NUL at all
    EXPECT_EQ(CardName(capability), std::string(sizeof capability.card, 'A'));
}

TEST(DeviceNodes, BusInfoStopsAtNulOrTheFieldEnd)
{
    v4l2_capability capability{};
    EXPECT_EQ(BusInfo(capability), "");
    std::memcpy(capability.bus_info, "usb-0000:00:14.0-1", 18);
    // The card is filled too, which shows that bus_info is read from its own field.
    std::memcpy(capability.card, "Cam", 3);
    EXPECT_EQ(BusInfo(capability), "usb-0000:00:14.0-1");

    std::memset(capability.bus_info, 'B', sizeof capability.bus_info);  // no NUL at all
    EXPECT_EQ(BusInfo(capability), std::string(sizeof capability.bus_info, 'B'));
}

}  // namespace
