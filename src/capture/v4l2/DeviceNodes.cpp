/*
 * Finds the /dev/videoN nodes and orders them, then decides from the results of opening a node and
 * reading its capabilities whether it is listed. Names in the directory are filtered through
 * VideoNodeNumber and sorted by their number. Each node's capabilities come from its own set when
 * the driver provides one. The other helpers turn the driver's fixed-size strings and the sysfs
 * name file into std::string.
 */
#include "DeviceNodes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

namespace capture::v4l2 {

namespace {

constexpr std::string_view kVideoPrefix = "video";

}  // namespace

std::optional<std::uint32_t> VideoNodeNumber(std::string_view name)
{
    // A bare "video" with no digits is rejected, and so is any name that does not start with the
    // prefix.
    if (name.size() <= kVideoPrefix.size() || name.substr(0, kVideoPrefix.size()) != kVideoPrefix) {
        return std::nullopt;
    }
    // The number is built in 64 bits, so one digit past the 32-bit limit cannot wrap around before
    // the check: "video12" gives 12, while "video4294967296" gives nothing.
    std::uint64_t number = 0;
    for (char c : name.substr(kVideoPrefix.size())) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + static_cast<std::uint32_t>(c - '0');
        if (number > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(number);
}

std::vector<std::string> OrderVideoNodes(const std::vector<std::string>& names)
{
    std::vector<std::pair<std::uint32_t, std::string>> numbered;
    for (const std::string& name : names) {
        if (auto number = VideoNodeNumber(name)) numbered.emplace_back(*number, name);
    }
    // The name breaks ties so that "video01" and "video1" keep a fixed order.
    std::sort(numbered.begin(), numbered.end());
    std::vector<std::string> ordered;
    ordered.reserve(numbered.size());
    for (auto& [number, name] : numbered) ordered.push_back(std::move(name));
    return ordered;
}

std::vector<std::string> ListVideoNodes(const std::string& directory)
{
    std::vector<std::string> names;
    std::error_code error;
    // An unreadable directory or a failed step ends the walk quietly and keeps the names found so
    // far; if none were found, the list is empty.
    for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end;
         it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    std::vector<std::string> paths;
    for (const std::string& name : OrderVideoNodes(names)) paths.push_back(directory + "/" + name);
    return paths;
}

std::uint32_t NodeCapabilities(const v4l2_capability& capability)
{
    // V4L2_CAP_DEVICE_CAPS says that device_caps is filled in; without that flag, only the whole
    // device's set is available.
    return (capability.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? capability.device_caps
                                                                 : capability.capabilities;
}

bool IsStreamingCapture(std::uint32_t capabilities)
{
    return (capabilities & V4L2_CAP_VIDEO_CAPTURE) != 0 && (capabilities & V4L2_CAP_STREAMING) != 0;
}

bool CapabilitiesLast(std::uint32_t capabilities)
{
    constexpr std::uint32_t kOutput = V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_VIDEO_OUTPUT_MPLANE |
                                      V4L2_CAP_VIDEO_M2M | V4L2_CAP_VIDEO_M2M_MPLANE;
    return (capabilities & kOutput) == 0;
}

NodeListing ClassifyNode(int openError, int queryError, std::uint32_t capabilities)
{
    // A permission error lists the node whatever its capabilities, since they could not be read;
    // any other failure skips it.
    if (openError == EACCES || openError == EPERM) return NodeListing::Inaccessible;
    if (openError != 0 || queryError != 0) return NodeListing::Skip;
    return IsStreamingCapture(capabilities) ? NodeListing::Capture : NodeListing::Skip;
}

std::string KernelNodeName(const std::string& nodePath)
{
    const std::string node = std::filesystem::path(nodePath).filename().string();
    std::ifstream file("/sys/class/video4linux/" + node + "/name");
    std::string name;
    // A missing file leaves the name empty, and only the first line is read.
    std::getline(file, name);
    return name;
}

std::string CardName(const v4l2_capability& capability)
{
    const auto* card = reinterpret_cast<const char*>(capability.card);
    // strnlen stops at the end of the array, so a name that fills all of card is kept whole.
    return std::string(card, strnlen(card, sizeof capability.card));
}

std::string BusInfo(const v4l2_capability& capability)
{
    const auto* bus = reinterpret_cast<const char*>(capability.bus_info);
    return std::string(bus, strnlen(bus, sizeof capability.bus_info));
}

}  // namespace capture::v4l2
