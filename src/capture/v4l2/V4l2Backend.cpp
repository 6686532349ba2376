/*
 * Implements the backend's listing, opening and reading entry points over Video4Linux2 nodes.
 * EnumDeviceSources lists the nodes and asks the NodeCache for their facts, probing through
 * ProbeNode only the nodes that are new or changed. It then makes a V4l2Activate for each node
 * that is not skipped. CreateDeviceSource opens the node named by the config's symbolic link, and
 * CreateSourceReader wraps the device of a V4l2Source. Both listing and opening check that the
 * config asks for a video capture source first.
 */
#include "V4l2Backend.h"

#include "DeviceFile.h"
#include "DeviceNodes.h"
#include "NodeCache.h"
#include "ResultCodes.h"
#include "capture/TextConvert.h"
#include "V4l2Activate.h"
#include "V4l2Reader.h"
#include "V4l2Source.h"
#include "capture/SourceConfig.h"

#include <linux/videodev2.h>

namespace capture::v4l2 {

NodeFacts ProbeNode(const std::string& path)
{
    std::unique_ptr<DeviceFile> file;
    const int openError = DeviceFile::Open(path, &file);
    v4l2_capability capability{};
    // When the open failed, queryError stays 0, so openError alone tells the failure.
    const int queryError = file ? file->Ioctl(VIDIOC_QUERYCAP, &capability) : 0;
    // Closed right after the query, so listing leaves no node open.
    file.reset();
    NodeFacts facts;
    facts.listing = ClassifyNode(openError, queryError, NodeCapabilities(capability));
    // Only a node that was both opened and queried, with capabilities CapabilitiesLast accepts, is
    // kept by the cache. A node refused for lack of permission is probed at every listing, so
    // access granted later is seen.
    facts.lasting =
        openError == 0 && queryError == 0 && CapabilitiesLast(NodeCapabilities(capability));
    switch (facts.listing) {
    case NodeListing::Skip: break;
    case NodeListing::Capture:
        facts.name = CardName(capability);
        facts.bus = BusInfo(capability);
        break;
    // An inaccessible node is still listed under its kernel name, since the card name cannot be
    // read without opening it.
    case NodeListing::Inaccessible: facts.name = KernelNodeName(path); break;
    }
    return facts;
}

V4l2Backend::V4l2Backend(NodeCache::Probe probe) : nodes_(std::move(probe)) {}

HResult V4l2Backend::EnumDeviceSources(Attributes* config,
                                       std::vector<std::unique_ptr<Activate>>* devices)
{
    if (config == nullptr || devices == nullptr) return kNullPointer;
    devices->clear();
    if (HResult hr = CheckVideoCaptureSource(*config); Failed(hr)) return hr;

    // Facts returns one entry per path, in order, so facts[i] belongs to paths[i].
    const std::vector<std::string> paths = ListVideoNodes();
    const std::vector<NodeFacts> facts = nodes_.Facts(paths);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (facts[i].listing == NodeListing::Skip) continue;
        // A node with no name is listed under its path.
        const std::string& name = facts[i].name.empty() ? paths[i] : facts[i].name;
        devices->push_back(std::make_unique<V4l2Activate>(Utf8ToUtf16(name), Utf8ToUtf16(paths[i]),
                                                          Utf8ToUtf16(facts[i].bus)));
    }
    return kOk;
}

HResult V4l2Backend::CreateDeviceSource(Attributes* config, std::unique_ptr<MediaSource>* source)
{
    if (config == nullptr || source == nullptr) return kNullPointer;
    source->reset();
    if (HResult hr = CheckVideoCaptureSource(*config); Failed(hr)) return hr;
    std::u16string link;
    if (HResult hr = ReadSymbolicLink(*config, &link); Failed(hr)) return hr;
    return OpenSource(link, source);
}

HResult V4l2Backend::CreateSourceReader(MediaSource* source, Attributes* /*config*/,
                                        std::unique_ptr<SourceReader>* reader)
{
    if (source == nullptr || reader == nullptr) return kNullPointer;
    reader->reset();
    auto* device = dynamic_cast<V4l2Source*>(source);
    if (device == nullptr) return kInvalidArg;
    // The reader is refused when the shared device reports it is not usable.
    if (HResult hr = device->Device()->Usable(); Failed(hr)) return hr;
    *reader = std::make_unique<V4l2Reader>(device->Device());
    return kOk;
}

std::u16string V4l2Backend::DescribeResult(HResult code)
{
    return DescribeErrnoResult(code);
}

}  // namespace capture::v4l2
