// Which /dev/video* nodes are listed, and in what order.
#pragma once

#include <linux/videodev2.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace capture::v4l2 {

// N for a node named "videoN", nothing for any other name.
std::optional<std::uint32_t> VideoNodeNumber(std::string_view name);

// The video node names among names, by their number (video2 before video10).
std::vector<std::string> OrderVideoNodes(const std::vector<std::string>& names);

// The paths of the video nodes in directory, in number order.
std::vector<std::string> ListVideoNodes(const std::string& directory = "/dev");

// The capabilities of the node itself when the driver tells them apart from
// those of the whole device.
std::uint32_t NodeCapabilities(const v4l2_capability& capability);

// Single-planar capture with streaming I/O: what the reader needs.
bool IsStreamingCapture(std::uint32_t capabilities);

// Whether a node is listed: a streaming capture node is; so is one the user
// may not open, whose capabilities cannot be read, so that opening it tells
// the user about the missing permission instead of finding no camera at all.
enum class NodeListing { Skip, Capture, Inaccessible };
NodeListing ClassifyNode(int openError, int queryError, std::uint32_t capabilities);

// Whether what a node's capabilities say lasts while it is the same file. Not
// for a node that outputs video: a loopback device offers capture only while
// a program writes to it, and only output before.
bool CapabilitiesLast(std::uint32_t capabilities);

// The name the kernel gives the node (its sysfs name), empty when unknown.
std::string KernelNodeName(const std::string& nodePath);

// The card name, which the driver need not end with a NUL.
std::string CardName(const v4l2_capability& capability);

// Where the device is attached (e.g. "usb-0000:00:14.0-1"), which stays the
// same when a camera is plugged into the same port again while its node
// number may not; the driver need not end it with a NUL.
std::string BusInfo(const v4l2_capability& capability);

}  // namespace capture::v4l2
