#include "PwSession.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <tuple>
#include <unistd.h>

namespace capture::pipewire {

namespace {

const char* Lookup(const spa_dict* props, const char* key)
{
    return props != nullptr ? spa_dict_lookup(props, key) : nullptr;
}

std::string Text(const char* value)
{
    return value != nullptr ? value : "";
}

// A number property (an id or a serial); 0 when absent or not a number.
std::uint64_t SerialOf(const char* value)
{
    if (value == nullptr || *value == '\0') return 0;
    char* end = nullptr;
    errno = 0;
    const unsigned long long number = std::strtoull(value, &end, 10);
    return errno == 0 && *end == '\0' ? number : 0;
}

std::uint32_t NumberOf(const char* value)
{
    const std::uint64_t number = SerialOf(value);
    return number > 0xFFFFFFFFu ? 0 : static_cast<std::uint32_t>(number);
}

}  // namespace

bool IsCameraNode(std::string_view mediaClass, std::string_view mediaRole)
{
    return mediaClass == "Video/Source" && mediaRole == "Camera";
}

void AssignLinks(std::vector<CameraNode>& cameras)
{
    std::map<std::string, std::uint64_t> first;  // the smallest serial of each name
    for (const CameraNode& camera : cameras) {
        const auto [at, added] = first.emplace(camera.name, camera.serial);
        if (!added) at->second = std::min(at->second, camera.serial);
    }
    for (CameraNode& camera : cameras) {
        camera.link = camera.serial == first[camera.name]
                          ? camera.name
                          : camera.name + "#" + std::to_string(camera.serial);
    }
}

bool TargetsByNodeId(const char* libraryVersion)
{
    unsigned major = 0, minor = 0, micro = 0;
    if (libraryVersion == nullptr ||
        std::sscanf(libraryVersion, "%u.%u.%u", &major, &minor, &micro) != 3)
        return false;
    return std::tie(major, minor, micro) < std::make_tuple(0u, 3u, 64u);
}

bool IsLostConnection(int res)
{
    switch (-res) {
    case EPIPE:
    case ECONNRESET:
    case ECONNABORTED:
    case ECONNREFUSED:
    case ENOTCONN:
    case ESHUTDOWN:
    case EHOSTDOWN:
    case EIO: return true;
    default: return false;
    }
}

std::string BusOfDevice(const char* v4l2BusInfo, const char* busPath)
{
    if (v4l2BusInfo != nullptr && *v4l2BusInfo != '\0') return v4l2BusInfo;
    return Text(busPath);
}

PwSession::LoopLock::LoopLock(const PwSession& session) : session_(session)
{
    session_.library_.threadLoopLock(session_.loop_);
}

PwSession::LoopLock::~LoopLock()
{
    session_.library_.threadLoopUnlock(session_.loop_);
}

std::shared_ptr<PwSession> PwSession::Connect(const PwLibrary& library, int socket)
{
    std::shared_ptr<PwSession> session(new PwSession(library));
    if (!session->Start(socket)) return nullptr;
    return session;
}

bool PwSession::Start(int socket)
{
    const PwLibrary& l = library_;
    loop_ = l.threadLoopNew("orvane-camera", nullptr);
    if (loop_ == nullptr) {
        if (socket >= 0) close(socket);
        return false;
    }
    context_ = l.contextNew(l.threadLoopGetLoop(loop_), nullptr, 0);
    if (context_ == nullptr) {
        if (socket >= 0) close(socket);
        return false;
    }
    // Connected before the thread runs: nothing else touches the objects yet.
    core_ = socket >= 0 ? l.contextConnectFd(context_, socket, nullptr, 0)
                        : l.contextConnect(context_, nullptr, 0);
    if (core_ == nullptr) return false;

    static const pw_core_events coreEvents = [] {
        pw_core_events events{};
        events.version = PW_VERSION_CORE_EVENTS;
        events.done = OnDone;
        events.error = OnError;
        return events;
    }();
    static const pw_registry_events registryEvents = [] {
        pw_registry_events events{};
        events.version = PW_VERSION_REGISTRY_EVENTS;
        events.global = OnGlobal;
        events.global_remove = OnGlobalRemove;
        return events;
    }();
    pw_core_add_listener(core_, &coreListener_, &coreEvents, this);
    registry_ = pw_core_get_registry(core_, PW_VERSION_REGISTRY, 0);
    if (registry_ == nullptr) return false;
    pw_registry_add_listener(registry_, &registryListener_, &registryEvents, this);
    if (l.threadLoopStart(loop_) < 0) return false;

    // Two exchanges: the first brings the globals, the second the
    // properties of the devices bound on the way.
    const LoopLock lock(*this);
    // One deadline for both: a daemon that accepts but does not answer holds
    // the caller no longer than that.
    timespec deadline{};
    l.threadLoopGetTime(loop_, &deadline, std::chrono::nanoseconds(kConnectTimeout).count());
    return RoundtripUntil(deadline) && RoundtripUntil(deadline);
}

PwSession::~PwSession()
{
    const PwLibrary& l = library_;
    if (loop_ != nullptr) l.threadLoopStop(loop_);
    // The thread has ended: the objects are ours alone.
    for (auto& [id, device] : devices_) {
        spa_hook_remove(&device->listener);
        l.proxyDestroy(device->proxy);
    }
    devices_.clear();
    for (auto& [id, link] : links_) {
        spa_hook_remove(&link->listener);
        l.proxyDestroy(link->proxy);
    }
    links_.clear();
    if (registry_ != nullptr) {
        spa_hook_remove(&registryListener_);
        l.proxyDestroy(reinterpret_cast<pw_proxy*>(registry_));
    }
    if (core_ != nullptr) {
        spa_hook_remove(&coreListener_);
        l.coreDisconnect(core_);
    }
    if (context_ != nullptr) l.contextDestroy(context_);
    if (loop_ != nullptr) l.threadLoopDestroy(loop_);
}

bool PwSession::Connected() const
{
    const std::lock_guard lock(mutex_);
    return connected_;
}

std::vector<CameraNode> PwSession::Cameras() const
{
    const std::lock_guard lock(mutex_);
    return cameras_;
}

std::optional<CameraNode> PwSession::FindCamera(std::string_view link) const
{
    const std::lock_guard lock(mutex_);
    for (const CameraNode& camera : cameras_) {
        if (camera.link == link) return camera;
    }
    return std::nullopt;
}

std::string PwSession::LinkError(std::uint32_t node) const
{
    const std::lock_guard lock(mutex_);
    const auto error = linkErrors_.find(node);
    return error != linkErrors_.end() ? error->second : std::string();
}

bool PwSession::HasNode(std::uint32_t id, std::uint64_t serial) const
{
    const std::lock_guard lock(mutex_);
    for (const CameraNode& camera : cameras_) {
        if (camera.id == id && camera.serial == serial) return true;
    }
    return false;
}

void PwSession::RememberSet(const std::string& node, std::uint32_t id, std::int64_t value)
{
    const std::lock_guard lock(mutex_);
    setValues_[node][id] = value;
}

std::map<std::uint32_t, std::int64_t> PwSession::SetValues(const std::string& node) const
{
    const std::lock_guard lock(mutex_);
    const auto values = setValues_.find(node);
    return values != setValues_.end() ? values->second : std::map<std::uint32_t, std::int64_t>();
}

bool PwSession::Roundtrip(std::chrono::milliseconds timeout)
{
    timespec deadline{};
    library_.threadLoopGetTime(loop_, &deadline, std::chrono::nanoseconds(timeout).count());
    return RoundtripUntil(deadline);
}

bool PwSession::RoundtripUntil(timespec deadline)
{
    const int seq = pw_core_sync(core_, PW_ID_CORE, 0);
    if (seq < 0) return false;
    while (doneSeq_ < seq) {
        if (!Connected()) return false;
        // Woken by OnDone or OnError; anything else, or the deadline, ends it.
        if (library_.threadLoopTimedWaitFull(loop_, &deadline) == -ETIMEDOUT) return false;
    }
    return Connected();
}

void PwSession::OnDone(void* data, std::uint32_t id, int seq)
{
    auto* self = static_cast<PwSession*>(data);
    if (id != PW_ID_CORE) return;
    self->doneSeq_ = seq;
    self->library_.threadLoopSignal(self->loop_, false);
}

void PwSession::OnError(void* data, std::uint32_t id, int /*seq*/, int res,
                        const char* /*message*/)
{
    auto* self = static_cast<PwSession*>(data);
    // Errors of other objects are their owners' business; a lost connection
    // to the daemon is everyone's.
    if (id != PW_ID_CORE || !IsLostConnection(res)) return;
    {
        const std::lock_guard lock(self->mutex_);
        self->connected_ = false;
        self->cameras_.clear();
    }
    self->library_.threadLoopSignal(self->loop_, false);
}

void PwSession::OnGlobal(void* data, std::uint32_t id, std::uint32_t /*permissions*/,
                         const char* type, std::uint32_t /*version*/, const spa_dict* props)
{
    auto* self = static_cast<PwSession*>(data);
    if (std::strcmp(type, PW_TYPE_INTERFACE_Device) == 0) {
        static const pw_device_events deviceEvents = [] {
            pw_device_events events{};
            events.version = PW_VERSION_DEVICE_EVENTS;
            events.info = OnDeviceInfo;
            return events;
        }();
        auto device = std::make_unique<Device>();
        device->session = self;
        device->proxy = static_cast<pw_proxy*>(
            pw_registry_bind(self->registry_, id, PW_TYPE_INTERFACE_Device, PW_VERSION_DEVICE, 0));
        if (device->proxy == nullptr) return;
        pw_device_add_listener(reinterpret_cast<pw_device*>(device->proxy), &device->listener,
                               &deviceEvents, device.get());
        self->devices_[id] = std::move(device);
        return;
    }
    if (std::strcmp(type, PW_TYPE_INTERFACE_Link) == 0) {
        static const pw_link_events linkEvents = [] {
            pw_link_events events{};
            events.version = PW_VERSION_LINK_EVENTS;
            events.info = OnLinkInfo;
            return events;
        }();
        auto link = std::make_unique<Link>();
        link->session = self;
        link->inputNode = NumberOf(Lookup(props, PW_KEY_LINK_INPUT_NODE));
        link->proxy = static_cast<pw_proxy*>(
            pw_registry_bind(self->registry_, id, PW_TYPE_INTERFACE_Link, PW_VERSION_LINK, 0));
        if (link->proxy == nullptr) return;
        pw_link_add_listener(reinterpret_cast<pw_link*>(link->proxy), &link->listener, &linkEvents,
                             link.get());
        self->links_[id] = std::move(link);
        return;
    }
    if (std::strcmp(type, PW_TYPE_INTERFACE_Port) == 0) {
        // A node's formats are its output port's: not every node answers for them itself.
        if (Text(Lookup(props, PW_KEY_PORT_DIRECTION)) != "out") return;
        self->outputPorts_[id] = NumberOf(Lookup(props, PW_KEY_NODE_ID));
        self->Publish();
        return;
    }
    if (std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0) return;
    if (!IsCameraNode(Text(Lookup(props, PW_KEY_MEDIA_CLASS)), Text(Lookup(props, PW_KEY_MEDIA_ROLE))))
        return;
    PendingNode node;
    node.node.id = id;
    node.node.name = Text(Lookup(props, PW_KEY_NODE_NAME));
    node.node.description = Text(Lookup(props, PW_KEY_NODE_DESCRIPTION));
    if (node.node.description.empty()) node.node.description = Text(Lookup(props, PW_KEY_NODE_NICK));
    // Without a name the node cannot be found again.
    if (node.node.name.empty()) return;
    node.deviceId = NumberOf(Lookup(props, PW_KEY_DEVICE_ID));
    node.node.serial = SerialOf(Lookup(props, PW_KEY_OBJECT_SERIAL));
    self->nodes_[id] = std::move(node);
    self->Publish();
}

void PwSession::OnGlobalRemove(void* data, std::uint32_t id)
{
    auto* self = static_cast<PwSession*>(data);
    if (auto device = self->devices_.find(id); device != self->devices_.end()) {
        spa_hook_remove(&device->second->listener);
        self->library_.proxyDestroy(device->second->proxy);
        self->devices_.erase(device);
    }
    if (auto link = self->links_.find(id); link != self->links_.end()) {
        spa_hook_remove(&link->second->listener);
        self->library_.proxyDestroy(link->second->proxy);
        self->links_.erase(link);
    }
    {
        // A failed link goes soon; its error stays with its node for as long as that lives.
        const std::lock_guard lock(self->mutex_);
        self->linkErrors_.erase(id);
    }
    const bool port = self->outputPorts_.erase(id) > 0;
    if (self->nodes_.erase(id) > 0 || port) self->Publish();
}

void PwSession::OnLinkInfo(void* data, const pw_link_info* info)
{
    auto* link = static_cast<Link*>(data);
    if ((info->change_mask & PW_LINK_CHANGE_MASK_STATE) == 0 || info->state != PW_LINK_STATE_ERROR)
        return;
    const std::lock_guard lock(link->session->mutex_);
    link->session->linkErrors_[link->inputNode] =
        info->error != nullptr && *info->error != '\0' ? info->error : "link failed";
}

void PwSession::OnDeviceInfo(void* data, const pw_device_info* info)
{
    auto* device = static_cast<Device*>(data);
    if ((info->change_mask & PW_DEVICE_CHANGE_MASK_PROPS) == 0) return;
    device->bus = BusOfDevice(Lookup(info->props, "api.v4l2.cap.bus_info"),
                              Lookup(info->props, "device.bus-path"));
    device->session->Publish();
}

void PwSession::Publish()
{
    std::vector<CameraNode> cameras;
    for (const auto& [id, pending] : nodes_) {
        CameraNode camera = pending.node;
        if (auto device = devices_.find(pending.deviceId); device != devices_.end())
            camera.bus = device->second->bus;
        for (const auto& [port, node] : outputPorts_) {
            if (node != id) continue;
            camera.outputPort = port;
            break;
        }
        cameras.push_back(std::move(camera));
    }
    AssignLinks(cameras);
    const std::lock_guard lock(mutex_);
    if (connected_) cameras_ = std::move(cameras);
}

}  // namespace capture::pipewire
