// One connection to the PipeWire daemon: its own loop thread, and the camera
// nodes, their parameters and the devices the daemon announces, kept up to
// date by that thread so that the program reads them without asking the
// daemon again: no caller ever waits for the daemon to answer.
#pragma once

#include "PwLibrary.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace capture::pipewire {

struct CameraNode {
    std::uint32_t id = 0;      // the node's global id; the daemon may give it to another object later
    std::uint64_t serial = 0;  // object.serial: never given twice
    std::string name;          // node.name: stable, but not always unique
    // The camera's link: its name, or for a node that shares its name with
    // one made before it (a smaller serial), "<name>#<serial>".
    std::string link;
    std::string description;   // node.description, what the user is shown
    std::string bus;           // where the device is attached; empty when unknown

    friend bool operator==(const CameraNode&, const CameraNode&) = default;
};

// The node properties that make a camera: a video source with the camera
// role (not a screen cast or another program's video output).
bool IsCameraNode(std::string_view mediaClass, std::string_view mediaRole);

// Gives each camera its link (CameraNode::link).
void AssignLinks(std::vector<CameraNode>& cameras);

// Whether the session manager of a PipeWire this old finds a stream's target
// only by node.target (a node id), not by target.object (before 0.3.64).
bool TargetsByNodeId(const char* libraryVersion);

// Whether an error the core reports means the connection to the daemon is
// lost: libpipewire passes the socket's own code on (a broken pipe, a reset
// connection, ...), not one code for all.
bool IsLostConnection(int res);

// The bus a device's properties tell: the V4L2 driver's own bus information
// where present, so that a camera known from V4L2 is found again here.
std::string BusOfDevice(const char* v4l2BusInfo, const char* busPath);

// A node's parameters as copied off the loop thread, each a whole pod.
using Params = std::vector<std::vector<std::uint8_t>>;

class PwSession {
public:
    // Parameters taken of each kind a node has: a node may offer any number.
    static constexpr std::size_t kMaxParams = 1024;

    // Connects to the daemon at socket (a descriptor handed out by a camera
    // portal, owned by the session from here) or, with -1, the default one,
    // without waiting for it to answer. Null when there is no daemon to connect to.
    static std::shared_ptr<PwSession> Connect(const PwLibrary& library, int socket = -1);
    ~PwSession();
    PwSession(const PwSession&) = delete;
    PwSession& operator=(const PwSession&) = delete;

    // Starting until the daemon has told what it has (the cameras and their
    // parameters), Ready from then on, Lost once it went away: the session
    // then stays usable but empty.
    enum class State { Starting, Ready, Lost };
    State state() const;
    bool Connected() const { return state() != State::Lost; }
    std::chrono::steady_clock::time_point connectedAt() const { return connectedAt_; }
    // The cameras whose parameters are known.
    std::vector<CameraNode> Cameras() const;
    std::optional<CameraNode> FindCamera(std::string_view link) const;
    // Whether that very node is still there (its id alone may have been reused).
    bool HasNode(std::uint32_t id, std::uint64_t serial) const;
    // Why the link into node (a stream's own node) failed; empty while none did.
    // The daemon says so only on the link: the nodes stay as they were.
    std::string LinkError(std::uint32_t node) const;

    // A camera node's parameters of one kind (SPA_PARAM_EnumFormat, _PropInfo,
    // _Props) as the daemon last told them; false when the node is not there.
    bool ParamsOf(std::uint32_t node, std::uint32_t kind, Params* params) const;

    // What this program set the controls of a node (by name) to.
    void RememberSet(const std::string& node, std::uint32_t id, std::int64_t value);
    std::map<std::uint32_t, std::int64_t> SetValues(const std::string& node) const;
    // With the loop locked, after the node's Props were set: asks for them
    // again. Until they come, control id reads as value (Unconfirmed).
    void PropsSet(std::uint32_t node, std::uint32_t id, std::int64_t value);
    std::map<std::uint32_t, std::int64_t> Unconfirmed(std::uint32_t node) const;

    const PwLibrary& library() const { return library_; }
    pw_thread_loop* loop() const { return loop_; }
    pw_core* core() const { return core_; }
    pw_registry* registry() const { return registry_; }

    // Holds the loop thread off while the caller uses the library.
    class LoopLock {
    public:
        explicit LoopLock(const PwSession& session);
        ~LoopLock();
        LoopLock(const LoopLock&) = delete;
        LoopLock& operator=(const LoopLock&) = delete;

    private:
        const PwSession& session_;
    };

private:
    // A device bound for its full properties: the registry announces only a few.
    struct Device {
        PwSession* session = nullptr;
        pw_proxy* proxy = nullptr;
        spa_hook listener{};
        std::string bus;
    };
    // A camera node bound for its parameters (its output port's formats,
    // where it has one), asked again when the node says they changed.
    struct Camera {
        PwSession* session = nullptr;
        std::uint32_t id = 0;
        pw_proxy* node = nullptr;
        spa_hook nodeListener{};
        std::uint32_t portId = 0;
        pw_proxy* port = nullptr;
        spa_hook portListener{};
        // The answers to the last question of each kind, gathered until the
        // exchange that asked it ends.
        struct Question {
            int seq = -1;
            std::uint64_t number = 0;
            Params answers;
        };
        std::map<std::uint32_t, Question> questions;  // by kind
        bool answered = false;                        // its first questions were: it is listed
    };
    // An exchange the loop thread waits for: the session's first ones, a new
    // camera's (its ports are known once it ends) or a camera's questions.
    struct Exchange {
        enum class Kind { Start, Introduce, Questions } kind;
        std::uint32_t camera = 0;
        std::uint64_t number = 0;  // of the questions
    };

    explicit PwSession(const PwLibrary& library) : library_(library) {}
    bool Start(int socket);
    // Loop thread. Sends a sync; its done event ends exchange.
    void Sync(Exchange exchange);
    void BindCamera(std::uint32_t id);
    void BindPort(Camera& camera);
    void Ask(Camera& camera, std::initializer_list<std::uint32_t> kinds);
    void Answered(const Exchange& exchange);
    void DropCamera(std::uint32_t id);

    static void OnGlobal(void* data, std::uint32_t id, std::uint32_t permissions,
                         const char* type, std::uint32_t version, const spa_dict* props);
    static void OnGlobalRemove(void* data, std::uint32_t id);
    static void OnDone(void* data, std::uint32_t id, int seq);
    static void OnError(void* data, std::uint32_t id, int seq, int res, const char* message);
    static void OnDeviceInfo(void* data, const pw_device_info* info);
    static void OnCameraInfo(void* data, const pw_node_info* info);
    static void OnCameraParam(void* data, int seq, std::uint32_t id, std::uint32_t index,
                              std::uint32_t next, const spa_pod* param);
    void Publish();

    const PwLibrary& library_;
    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_registry* registry_ = nullptr;
    spa_hook coreListener_{};
    spa_hook registryListener_{};
    std::chrono::steady_clock::time_point connectedAt_ = std::chrono::steady_clock::now();

    // A link bound for its state: a device another program holds fails here.
    struct Link {
        PwSession* session = nullptr;
        std::uint32_t inputNode = 0;
        pw_proxy* proxy = nullptr;
        spa_hook listener{};
    };
    static void OnLinkInfo(void* data, const pw_link_info* info);

    // Loop thread only: what the registry announced.
    struct PendingNode {
        CameraNode node;
        std::uint32_t deviceId = 0;
    };
    std::map<std::uint32_t, PendingNode> nodes_;
    std::map<std::uint32_t, std::uint32_t> outputPorts_;  // port id: its node's id
    std::map<std::uint32_t, std::unique_ptr<Device>> devices_;
    std::map<std::uint32_t, std::unique_ptr<Link>> links_;
    std::map<std::uint32_t, std::unique_ptr<Camera>> cameraProxies_;
    std::map<int, Exchange> exchanges_;  // by the seq of their sync
    int startExchanges_ = 2;             // of the session's first ones, not ended yet
    std::uint64_t questions_ = 0;        // numbers the questions

    // What the other threads read.
    mutable std::mutex mutex_;
    std::vector<CameraNode> cameras_;
    State state_ = State::Starting;
    std::map<std::uint32_t, std::map<std::uint32_t, Params>> params_;  // node: kind: answers
    // node: control: value set, and the number of the question for the Props after it
    std::map<std::uint32_t, std::map<std::uint32_t, std::pair<std::int64_t, std::uint64_t>>>
        unconfirmed_;
    std::map<std::string, std::map<std::uint32_t, std::int64_t>> setValues_;
    std::map<std::uint32_t, std::string> linkErrors_;  // by input node
};

}  // namespace capture::pipewire
