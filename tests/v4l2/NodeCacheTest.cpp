// Listing again opens only the nodes that are new or changed.
#include "NodeCache.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace capture::v4l2;

namespace {

// Nodes as files with an identity; a probe that records which it opened.
class Nodes {
public:
    // The cache gets a probe that opens a node and an identity lookup. Both lambdas reach the maps
    // through this when they are called, so a test changes files, cards or refused between List
    // calls to change what the system shows. A path missing from files has no identity.
    Nodes()
        : cache([this](const std::string& path) { return Probe(path); },
                [this](const std::string& path) -> std::optional<NodeIdentity> {
                    const auto file = files.find(path);
                    if (file == files.end()) return std::nullopt;
                    return file->second;
                })
    {
    }

    // The names listed, probing what the cache does not know.
    std::vector<std::string> List(const std::vector<std::string>& paths)
    {
        // Cleared first, so probed holds only the paths opened by this call.
        probed.clear();
        std::vector<std::string> names;
        for (const NodeFacts& facts : cache.Facts(paths)) names.push_back(facts.name);
        return names;
    }

    std::map<std::string, NodeIdentity> files;
    std::map<std::string, bool> refused;  // open fails: no permission (yet)
    std::map<std::string, std::string> cards;
    std::vector<std::string> probed;
    NodeCache cache;

private:
    // A refused node comes back Inaccessible with a fallback name and without setting lasting. An
    // openable one comes back as Capture with its card name and lasting set.
    NodeFacts Probe(const std::string& path)
    {
        probed.push_back(path);
        NodeFacts facts;
        // operator[] reads a path never marked as refused as false.
        if (refused[path]) {
            facts.listing = NodeListing::Inaccessible;
            facts.name = "kernel name";
            return facts;
        }
        facts.listing = NodeListing::Capture;
        facts.name = cards[path];
        facts.lasting = true;
        return facts;
    }
};

const std::vector<std::string> kTwo = {"/dev/video0", "/dev/video2"};

TEST(NodeCache, ListingAgainOpensNoNodeThatIsTheSameFile)
{
    Nodes nodes;
    // Two nodes with different identities; the first List probes both, in the order given.
    nodes.files = {{"/dev/video0", {81, 10, 5, 0}}, {"/dev/video2", {81, 11, 5, 0}}};
    nodes.cards = {{"/dev/video0", "Cam A"}, {"/dev/video2", "Cam B"}};
    EXPECT_EQ(nodes.List(kTwo), (std::vector<std::string>{"Cam A", "Cam B"}));
    EXPECT_EQ(nodes.probed, kTwo);

    // Only the card changed, not the identity, so the cached Cam A is returned and nothing is
    // opened.
    nodes.cards["/dev/video0"] = "changed behind the same file";
    EXPECT_EQ(nodes.List(kTwo), (std::vector<std::string>{"Cam A", "Cam B"}));
    EXPECT_EQ(nodes.probed, std::vector<std::string>{});
}

TEST(NodeCache, ANodeMadeAnewOrChangedIsOpenedAgain)
{
    const struct {
        const char* what;
        NodeIdentity after;
    } cases[] = {
        {"plugged in again: a new inode", {81, 12, 5, 0}},
        {"another device number", {82, 10, 5, 0}},
        {"permissions changed: a new change time", {81, 10, 5, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Nodes nodes;
        nodes.files = {{"/dev/video0", {81, 10, 5, 0}}, {"/dev/video2", {81, 11, 5, 0}}};
        nodes.cards = {{"/dev/video0", "Cam A"}, {"/dev/video2", "Cam B"}};
        nodes.List(kTwo);
        // Only video0 gets a new identity, so only it is probed. The third List opens nothing
        // because the new facts were cached under the new identity.
        nodes.files["/dev/video0"] = c.after;
        nodes.cards["/dev/video0"] = "Cam C";
        EXPECT_EQ(nodes.List(kTwo), (std::vector<std::string>{"Cam C", "Cam B"}));
        EXPECT_EQ(nodes.probed, std::vector<std::string>{"/dev/video0"});
        nodes.List(kTwo);
        EXPECT_EQ(nodes.probed, std::vector<std::string>{}) << "kept as the new file";
    }
}

TEST(NodeCache, WhatMayChangeIsNotKept)
{
    Nodes nodes;
    nodes.files = {{"/dev/video0", {81, 10, 5, 0}}};
    // An Inaccessible result is not kept, so the second List opens the node again. Once it opens,
    // the card name replaces the fallback.
    nodes.refused["/dev/video0"] = true;
    nodes.List({"/dev/video0"});
    nodes.List({"/dev/video0"});
    EXPECT_EQ(nodes.probed, std::vector<std::string>{"/dev/video0"})
        << "a node that could not be opened is opened again";
    nodes.refused["/dev/video0"] = false;
    nodes.cards["/dev/video0"] = "Cam A";
    EXPECT_EQ(nodes.List({"/dev/video0"}), std::vector<std::string>{"Cam A"});

    // No identity to be had: probed every time.
    nodes.files.clear();
    // With no identity, no entry can match, so each List probes again.
    nodes.List({"/dev/video0"});
    nodes.List({"/dev/video0"});
    EXPECT_EQ(nodes.probed, std::vector<std::string>{"/dev/video0"});
}

TEST(NodeCache, ANodeThatWentAwayIsForgotten)
{
    Nodes nodes;
    nodes.files = {{"/dev/video0", {81, 10, 5, 0}}, {"/dev/video2", {81, 11, 5, 0}}};
    nodes.List(kTwo);
    // A List without video0 drops its entry, so listing it again probes it although its identity
    // never changed.
    nodes.List({"/dev/video2"});
    EXPECT_EQ(nodes.probed, std::vector<std::string>{});
    nodes.List(kTwo);
    EXPECT_EQ(nodes.probed, std::vector<std::string>{"/dev/video0"});
}

}  // namespace
