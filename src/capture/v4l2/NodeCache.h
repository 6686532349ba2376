// What listing learned of each video node, kept while the node stays the same
// file. Opening a node wakes a USB camera from autosuspend, which can take
// hundreds of milliseconds, and listing runs on the UI thread (once a second
// while a lost camera is looked for): listing again opens only the nodes that
// are new or changed, such as a camera's node made anew when it is plugged in.
#pragma once

#include "DeviceNodes.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace capture::v4l2 {

struct NodeFacts {
    NodeListing listing = NodeListing::Skip;
    std::string name;
    std::string bus;
    // Opened and queried: true of the node for as long as it is the same file.
    // A failure to open (no permission yet) may not last.
    bool lasting = false;
};

// Which file a node is: a node removed and made again (a camera plugged in
// again, a driver reloaded) is another file, and so is one whose permissions
// changed.
struct NodeIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t changedSeconds = 0;
    std::int64_t changedNanoseconds = 0;

    friend bool operator==(const NodeIdentity&, const NodeIdentity&) = default;
};

// The node's identity from stat; nothing when it cannot be had.
std::optional<NodeIdentity> IdentifyNode(const std::string& path);

class NodeCache {
public:
    using Probe = std::function<NodeFacts(const std::string& path)>;
    using Identify = std::function<std::optional<NodeIdentity>(const std::string& path)>;

    explicit NodeCache(Probe probe, Identify identify = IdentifyNode);

    // The facts of each node, in order: kept ones where the node is the same
    // file, probed otherwise. Nodes not among paths are forgotten.
    std::vector<NodeFacts> Facts(const std::vector<std::string>& paths);

private:
    struct Known {
        NodeIdentity identity;
        NodeFacts facts;
    };

    Probe probe_;
    Identify identify_;
    std::mutex mutex_;  // the backend is shared by the whole process
    std::map<std::string, Known> known_;
};

}  // namespace capture::v4l2
