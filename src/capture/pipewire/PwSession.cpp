/*
 * Keeps one PipeWire connection on its own thread loop. Registry globals for devices, links,
 * output ports and camera nodes are bound to proxies, and each camera is asked for EnumFormat,
 * PropInfo and Props. The answers are gathered per question until a core sync ends the exchange
 * that asked them, and then copied under mutex_. Publish rebuilds the camera list from the
 * announced nodes whose first questions were answered, adds their devices' bus and their links,
 * and moves Starting to Ready once the start exchanges are done. The maps used only on the loop
 * thread are touched without mutex_; everything other threads read goes through it. Start connects
 * before the thread runs, and the destructor stops the thread before tearing the proxies down.
 */
#include "PwSession.h"

#include <spa/param/param.h>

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
    // A null dictionary gives null, which Text, SerialOf and NumberOf all accept.
    return props != nullptr ? spa_dict_lookup(props, key) : nullptr;
}

std::string Text(const char* value)
{
    return value != nullptr ? value : "";
}

// A number property (an id or a serial); 0 when absent or not a number.
std::uint64_t SerialOf(const char* value)
{
    // A null or empty value counts as absent.
    if (value == nullptr || *value == '\0') return 0;
    char* end = nullptr;
    errno = 0;
    const unsigned long long number = std::strtoull(value, &end, 10);
    // The whole text must be digits with no overflow: "42" gives 42, while "42x" or a number past
    // 64 bits gives 0.
    return errno == 0 && *end == '\0' ? number : 0;
}

std::uint32_t NumberOf(const char* value)
{
    const std::uint64_t number = SerialOf(value);
    // Ids must fit in 32 bits; a larger value reads as absent, 0.
    return number > 0xFFFFFFFFu ? 0 : static_cast<std::uint32_t>(number);
}

}  // namespace

bool IsCameraNode(std::string_view mediaClass, std::string_view mediaRole)
{
    return mediaClass == "Video/Source" && mediaRole == "Camera";
}

void AssignLinks(std::vector<CameraNode>& cameras)
{
    // For example, nodes "cam" with serials 7 and 3 give first["cam"] = 3. Serial 3 then gets the
    // link "cam", and serial 7 gets "cam#7". Two nodes sharing both name and serial would both get
    // the bare name.
    std::map<std::string, std::uint64_t> first;  // the smallest serial of each name
    for (const CameraNode& camera : cameras) {
        const auto [at, added] = first.emplace(camera.name, camera.serial);
        if (!added) at->second = std::min(at->second, camera.serial);
    }
    for (CameraNode& camera : cameras) {
        // The name is always in first from the loop above, so operator[] only looks it up here.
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
    // Compared as a tuple, part by part: "0.3.63" gives true, while "0.3.64" and "1.0.0" give
    // false. Text that does not parse as three numbers also gives false.
    return std::tie(major, minor, micro) < std::make_tuple(0u, 3u, 64u);
}

bool IsLostConnection(int res)
{
    // The core reports a negative errno, so it is negated before it is matched.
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
    // A non-empty V4L2 bus info wins; otherwise the bus path, or empty when neither is present.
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
    // The constructor is private, so make_shared cannot reach it.
    std::shared_ptr<PwSession> session(new PwSession(library));
    // A session whose Start failed is dropped here; its destructor frees whatever Start had
    // already made.
    if (!session->Start(socket)) return nullptr;
    return session;
}

bool PwSession::Start(int socket)
{
    const PwLibrary& l = library_;
    loop_ = l.threadLoopNew("orvane-camera", nullptr);
    if (loop_ == nullptr) {
        // The session owns the socket from the moment of the call, so it is closed on the failures
        // that come before it is handed to the library.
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

    // One event table is shared by every session; the data pointer given with each listener tells
    // them apart.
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
    // Two exchanges: the first brings the globals, the second the properties
    // of the devices bound on the way. The loop thread goes on from there.
    Sync({Exchange::Kind::Start});
    // Only now does the loop thread start handling events; until this point nothing runs
    // concurrently with this setup.
    return l.threadLoopStart(loop_) >= 0;
}

PwSession::~PwSession()
{
    const PwLibrary& l = library_;
    // Stopping the thread first means no callback can run while the proxies below are destroyed.
    if (loop_ != nullptr) l.threadLoopStop(loop_);
    // The thread has ended: the objects are ours alone.
    while (!cameraProxies_.empty()) DropCamera(cameraProxies_.begin()->first);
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
        // The registry is itself a proxy and is destroyed as one.
        l.proxyDestroy(reinterpret_cast<pw_proxy*>(registry_));
    }
    if (core_ != nullptr) {
        spa_hook_remove(&coreListener_);
        l.coreDisconnect(core_);
    }
    if (context_ != nullptr) l.contextDestroy(context_);
    if (loop_ != nullptr) l.threadLoopDestroy(loop_);
}

PwSession::State PwSession::state() const
{
    const std::lock_guard lock(mutex_);
    return state_;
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

bool PwSession::ParamsOf(std::uint32_t node, std::uint32_t kind, Params* params) const
{
    // The output is cleared before anything else, so a node that is not known yields an empty list
    // and false.
    params->clear();
    const std::lock_guard lock(mutex_);
    const auto known = params_.find(node);
    if (known == params_.end()) return false;
    if (const auto answers = known->second.find(kind); answers != known->second.end())
        *params = answers->second;
    // A known node whose kind has no answer yet gives true with no params.
    return true;
}

void PwSession::PropsSet(std::uint32_t node, std::uint32_t id, std::int64_t value)
{
    // Runs with the loop locked, so the loop-thread-only cameraProxies_ is read without mutex_.
    const auto camera = cameraProxies_.find(node);
    if (camera == cameraProxies_.end()) return;
    Ask(*camera->second, {SPA_PARAM_Props});
    const std::lock_guard lock(mutex_);
    // questions_ still holds the number Ask just used. Answered drops the entry once the Props
    // asked with that number or a later one arrive; until then Unconfirmed reports value.
    unconfirmed_[node][id] = {value, questions_};
}

std::map<std::uint32_t, std::int64_t> PwSession::Unconfirmed(std::uint32_t node) const
{
    std::map<std::uint32_t, std::int64_t> values;
    const std::lock_guard lock(mutex_);
    if (const auto set = unconfirmed_.find(node); set != unconfirmed_.end()) {
        for (const auto& [id, value] : set->second) values[id] = value.first;
    }
    return values;
}

void PwSession::Sync(Exchange exchange)
{
    const int seq = pw_core_sync(core_, PW_ID_CORE, 0);
    // Only a sync that was sent gets an exchange; a negative seq records nothing.
    if (seq >= 0) exchanges_[seq] = exchange;
}

void PwSession::OnDone(void* data, std::uint32_t id, int seq)
{
    auto* self = static_cast<PwSession*>(data);
    // Done events from other objects, or for seqs this session did not send, are ignored.
    if (id != PW_ID_CORE) return;
    const auto exchange = self->exchanges_.find(seq);
    if (exchange == self->exchanges_.end()) return;
    const Exchange ended = exchange->second;
    // Erased before Answered runs, since Answered may send a new sync and add to exchanges_.
    self->exchanges_.erase(exchange);
    self->Answered(ended);
}

void PwSession::Answered(const Exchange& exchange)
{
    // Start exchanges carry camera 0, so for them this lookup matters nowhere below.
    const auto camera = cameraProxies_.find(exchange.camera);
    switch (exchange.kind) {
    case Exchange::Kind::Start:
        // With the count at 2: the first done leaves 1 and sends another sync; the second leaves 0
        // and sends none.
        if (--startExchanges_ > 0) Sync({Exchange::Kind::Start});
        break;
    case Exchange::Kind::Introduce:
        // Its ports came with it: the formats are asked where they are.
        if (camera != cameraProxies_.end())
            Ask(*camera->second, {SPA_PARAM_EnumFormat, SPA_PARAM_PropInfo, SPA_PARAM_Props});
        // Nothing was answered yet, so there is nothing new to publish.
        return;
    case Exchange::Kind::Questions: {
        if (camera == cameraProxies_.end()) return;
        Camera& asked = *camera->second;
        {
            const std::lock_guard lock(mutex_);
            auto& kept = params_[asked.id];
            for (auto& [kind, question] : asked.questions) {
                // Asked again since: the later answer is kept.
                if (question.number != exchange.number || question.seq < 0) continue;
                // The answers replace the kept ones wholesale, so parameters that the node no
                // longer offers disappear.
                kept[kind] = std::move(question.answers);
                question.answers.clear();
                question.seq = -1;
                if (kind != SPA_PARAM_Props) continue;
                auto& set = unconfirmed_[asked.id];
                // The values set before this question, those with a number at or below the
                // exchange's, are now shown by the fresh Props.
                std::erase_if(
                    set, [&](const auto& entry) { return entry.second.second <= exchange.number; });
            }
        }
        // From here the camera is listed, and OnCameraInfo asks again whenever its parameters
        // change.
        asked.answered = true;
        break;
    }
    }
    Publish();
}

void PwSession::OnError(void* data, std::uint32_t id, int /*seq*/, int res,
                        const char* /*message*/)
{
    auto* self = static_cast<PwSession*>(data);
    // Errors of other objects are their owners' business; a lost connection
    // to the daemon is everyone's.
    if (id != PW_ID_CORE || !IsLostConnection(res)) return;
    const std::lock_guard lock(self->mutex_);
    // Publish returns early once the state is Lost, so the cleared list and params stay empty.
    self->state_ = State::Lost;
    self->cameras_.clear();
    self->params_.clear();
}

void PwSession::BindCamera(std::uint32_t id)
{
    static const pw_node_events nodeEvents = [] {
        pw_node_events events{};
        events.version = PW_VERSION_NODE_EVENTS;
        events.info = OnCameraInfo;
        events.param = OnCameraParam;
        return events;
    }();
    auto camera = std::make_unique<Camera>();
    camera->session = this;
    camera->id = id;
    camera->node = static_cast<pw_proxy*>(
        pw_registry_bind(registry_, id, PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, 0));
    // If binding fails, the node stays in nodes_ without a proxy; Publish skips it without holding
    // back Ready.
    if (camera->node == nullptr) return;
    pw_node_add_listener(reinterpret_cast<pw_node*>(camera->node), &camera->nodeListener,
                         &nodeEvents, camera.get());
    // The node's output port may already have been announced before the node.
    BindPort(*camera);
    // The Camera lives behind a unique_ptr, so the pointers given to its listeners stay valid
    // after the move into the map.
    cameraProxies_[id] = std::move(camera);
    // The done of this sync arrives after the ports announced so far, and then Answered asks the
    // first questions.
    Sync({Exchange::Kind::Introduce, id});
}

void PwSession::BindPort(Camera& camera)
{
    if (camera.port != nullptr) return;
    static const pw_port_events portEvents = [] {
        pw_port_events events{};
        events.version = PW_VERSION_PORT_EVENTS;
        events.param = OnCameraParam;
        return events;
    }();
    // Only the first output port of the node that is found gets bound.
    for (const auto& [port, node] : outputPorts_) {
        if (node != camera.id) continue;
        camera.port = static_cast<pw_proxy*>(
            pw_registry_bind(registry_, port, PW_TYPE_INTERFACE_Port, PW_VERSION_PORT, 0));
        if (camera.port == nullptr) return;
        camera.portId = port;
        pw_port_add_listener(reinterpret_cast<pw_port*>(camera.port), &camera.portListener,
                             &portEvents, &camera);
        return;
    }
}

void PwSession::Ask(Camera& camera, std::initializer_list<std::uint32_t> kinds)
{
    // All kinds asked in one call share this number, and with it the one Questions exchange that
    // follows.
    const std::uint64_t number = ++questions_;
    for (const std::uint32_t kind : kinds) {
        Camera::Question& question = camera.questions[kind];
        question.answers.clear();
        question.number = number;
        // The answers carry the sequence number the call returns. A node's
        // formats are its output port's: not every node answers for them itself.
        question.seq = kind == SPA_PARAM_EnumFormat && camera.port != nullptr
                           ? pw_port_enum_params(reinterpret_cast<pw_port*>(camera.port), 0, kind,
                                                 0, UINT32_MAX, nullptr)
                           : pw_node_enum_params(reinterpret_cast<pw_node*>(camera.node), 0, kind,
                                                 0, UINT32_MAX, nullptr);
    }
    // The sync goes out after the enumerations, so its done comes after all of their answers.
    Sync({Exchange::Kind::Questions, camera.id, number});
}

void PwSession::OnCameraParam(void* data, int seq, std::uint32_t id, std::uint32_t /*index*/,
                              std::uint32_t /*next*/, const spa_pod* param)
{
    auto* camera = static_cast<Camera*>(data);
    const auto question = camera->questions.find(id);
    // An answer carrying an older seq belongs to a question that was asked again and is dropped.
    if (question == camera->questions.end() || question->second.seq != seq || param == nullptr)
        return;
    Params& answers = question->second.answers;
    // At most kMaxParams are kept per question; any further pods are ignored.
    if (answers.size() >= kMaxParams) return;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(param);
    // SPA_POD_SIZE counts the pod's header, so each copy is the whole pod.
    answers.emplace_back(bytes, bytes + SPA_POD_SIZE(param));
}

void PwSession::OnCameraInfo(void* data, const pw_node_info* info)
{
    auto* camera = static_cast<Camera*>(data);
    // Its parameters changed (controls set, by this program or another):
    // asked again. The first ones are being asked already.
    if (!camera->answered || (info->change_mask & PW_NODE_CHANGE_MASK_PARAMS) == 0) return;
    camera->session->Ask(*camera, {SPA_PARAM_EnumFormat, SPA_PARAM_PropInfo, SPA_PARAM_Props});
}

void PwSession::DropCamera(std::uint32_t id)
{
    const auto camera = cameraProxies_.find(id);
    if (camera == cameraProxies_.end()) return;
    Camera& c = *camera->second;
    if (c.port != nullptr) {
        spa_hook_remove(&c.portListener);
        library_.proxyDestroy(c.port);
    }
    spa_hook_remove(&c.nodeListener);
    library_.proxyDestroy(c.node);
    cameraProxies_.erase(camera);
    // params_ and unconfirmed_ are read by other threads, so they are erased under the mutex; the
    // proxies above are loop-thread only.
    const std::lock_guard lock(mutex_);
    params_.erase(id);
    unconfirmed_.erase(id);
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
        // The device is bound because its info event carries the full properties, from which the
        // bus is read.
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
        // The node the link feeds, taken from the announced properties; 0 when that property is
        // absent.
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
        const std::uint32_t node = NumberOf(Lookup(props, PW_KEY_NODE_ID));
        self->outputPorts_[id] = node;
        // A port that came after its camera's first questions: its formats asked again.
        if (auto camera = self->cameraProxies_.find(node); camera != self->cameraProxies_.end()) {
            Camera& known = *camera->second;
            if (known.port == nullptr) {
                self->BindPort(known);
                // A camera that is not answered yet will ask EnumFormat through its Introduce
                // exchange, so only an answered one asks here.
                if (known.port != nullptr && known.answered)
                    self->Ask(known, {SPA_PARAM_EnumFormat});
            }
        }
        return;
    }
    if (std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0) return;
    if (!IsCameraNode(Text(Lookup(props, PW_KEY_MEDIA_CLASS)), Text(Lookup(props, PW_KEY_MEDIA_ROLE))))
        return;
    PendingNode node;
    node.node.id = id;
    node.node.name = Text(Lookup(props, PW_KEY_NODE_NAME));
    node.node.description = Text(Lookup(props, PW_KEY_NODE_DESCRIPTION));
    // The nick stands in for a missing description.
    if (node.node.description.empty()) node.node.description = Text(Lookup(props, PW_KEY_NODE_NICK));
    // Without a name the node cannot be found again.
    if (node.node.name.empty()) return;
    node.deviceId = NumberOf(Lookup(props, PW_KEY_DEVICE_ID));
    node.node.serial = SerialOf(Lookup(props, PW_KEY_OBJECT_SERIAL));
    self->nodes_[id] = std::move(node);
    // Listed once its parameters are known.
    self->BindCamera(id);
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
    for (auto& [node, camera] : self->cameraProxies_) {
        if (camera->portId != id || camera->port == nullptr) continue;
        spa_hook_remove(&camera->portListener);
        self->library_.proxyDestroy(camera->port);
        camera->port = nullptr;
        camera->portId = 0;
    }
    // Any id may be a camera's; for every other id DropCamera does nothing.
    self->DropCamera(id);
    self->outputPorts_.erase(id);
    // Only a removed camera node changes the list, and so only then does it publish.
    if (self->nodes_.erase(id) > 0) self->Publish();
}

void PwSession::OnLinkInfo(void* data, const pw_link_info* info)
{
    auto* link = static_cast<Link*>(data);
    // Only a change of state into the error state is recorded.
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
    // A newly known bus changes the camera entries on that device, so the list is published again.
    device->session->Publish();
}

void PwSession::Publish()
{
    std::vector<CameraNode> cameras;
    bool unanswered = false;
    for (const auto& [id, pending] : nodes_) {
        const auto bound = cameraProxies_.find(id);
        if (bound == cameraProxies_.end() || !bound->second->answered) {
            // Only nodes that are bound but not yet answered hold back Ready; a node whose binding
            // failed does not.
            unanswered = unanswered || bound != cameraProxies_.end();
            continue;
        }
        CameraNode camera = pending.node;
        if (auto device = devices_.find(pending.deviceId); device != devices_.end())
            camera.bus = device->second->bus;
        cameras.push_back(std::move(camera));
    }
    AssignLinks(cameras);
    const std::lock_guard lock(mutex_);
    // After a lost connection the list stays empty and the state stays Lost.
    if (state_ == State::Lost) return;
    cameras_ = std::move(cameras);
    // Ready once the daemon has told everything it had at the start.
    if (state_ == State::Starting && startExchanges_ == 0 && !unanswered) state_ = State::Ready;
}

}  // namespace capture::pipewire
