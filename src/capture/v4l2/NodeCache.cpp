/*
 * Keeps each video node's probed facts by path and hands them back while stat says the node is
 * still the same file. Facts builds a new map on every call from the entries it reuses or newly
 * learns, then swaps it in. A path missing from the latest list, or one whose probe gave facts
 * that do not last, is therefore dropped and probed again next time.
 */
#include "NodeCache.h"

#include <sys/stat.h>

namespace capture::v4l2 {

std::optional<NodeIdentity> IdentifyNode(const std::string& path)
{
    struct stat status {};
    // A node that stat cannot reach gets no identity, so it is always probed and never kept.
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    // st_ctim changes when the node's mode or owner changes, so a permission change gives a
    // different identity.
    return NodeIdentity{static_cast<std::uint64_t>(status.st_rdev),
                        static_cast<std::uint64_t>(status.st_ino),
                        static_cast<std::int64_t>(status.st_ctim.tv_sec),
                        static_cast<std::int64_t>(status.st_ctim.tv_nsec)};
}

NodeCache::NodeCache(Probe probe, Identify identify)
    : probe_(std::move(probe)), identify_(std::move(identify))
{
}

std::vector<NodeFacts> NodeCache::Facts(const std::vector<std::string>& paths)
{
    std::lock_guard<std::mutex> guard(mutex_);
    std::map<std::string, Known> kept;
    std::vector<NodeFacts> result;
    result.reserve(paths.size());
    for (const std::string& path : paths) {
        const std::optional<NodeIdentity> identity = identify_(path);
        const auto known = known_.find(path);
        if (identity && known != known_.end() && known->second.identity == *identity) {
            result.push_back(known->second.facts);
            // Carried into the new map; any entry not carried is forgotten when known_ is
            // replaced.
            kept.insert(*known);
            continue;
        }
        NodeFacts facts = probe_(path);
        // Kept under the identity from before the probe: a node made anew
        // meanwhile is another file at the next listing, and probed again.
        if (facts.lasting && identity) {
            kept[path] = Known{*identity, facts};
        }
        result.push_back(std::move(facts));
    }
    known_ = std::move(kept);
    return result;
}

}  // namespace capture::v4l2
