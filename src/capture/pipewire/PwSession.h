// One connection to the PipeWire daemon: its own loop thread, and the camera
// nodes and devices the daemon announces, kept up to date by that thread so
// that a listing reads them without asking the daemon again.
#pragma once

#include "PwLibrary.h"

#include <chrono>
#include <cstdint>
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
    std::uint32_t outputPort = 0;  // the global id of its video output; 0 until announced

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

class PwSession {
public:
    // How long the first exchange with the daemon may take before the
    // program goes on without it.
    static constexpr std::chrono::milliseconds kConnectTimeout{1000};

    // Connects to the daemon at socket (a descriptor handed out by a camera
    // portal, owned by the session from here) or, with -1, the default one.
    // Null when the daemon does not answer.
    static std::shared_ptr<PwSession> Connect(const PwLibrary& library, int socket = -1);
    ~PwSession();
    PwSession(const PwSession&) = delete;
    PwSession& operator=(const PwSession&) = delete;

    // False once the daemon went away; the session stays usable but empty.
    bool Connected() const;
    std::vector<CameraNode> Cameras() const;
    std::optional<CameraNode> FindCamera(std::string_view link) const;
    // Whether that very node is still there (its id alone may have been reused).
    bool HasNode(std::uint32_t id, std::uint64_t serial) const;
    // Why the link into node (a stream's own node) failed; empty while none did.
    // The daemon says so only on the link: the nodes stay as they were.
    std::string LinkError(std::uint32_t node) const;

    // What this program set the controls of a node (by name) to.
    void RememberSet(const std::string& node, std::uint32_t id, std::int64_t value);
    std::map<std::uint32_t, std::int64_t> SetValues(const std::string& node) const;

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

    // With the loop locked: waits until the daemon has handled every request
    // sent before, at most timeout. False on timeout or a lost daemon.
    bool Roundtrip(std::chrono::milliseconds timeout);
    // The same, until an absolute time of the loop's clock.
    bool RoundtripUntil(timespec deadline);

private:
    // A device bound for its full properties: the registry announces only a few.
    struct Device {
        PwSession* session = nullptr;
        pw_proxy* proxy = nullptr;
        spa_hook listener{};
        std::string bus;
    };
    explicit PwSession(const PwLibrary& library) : library_(library) {}
    bool Start(int socket);

    static void OnGlobal(void* data, std::uint32_t id, std::uint32_t permissions,
                         const char* type, std::uint32_t version, const spa_dict* props);
    static void OnGlobalRemove(void* data, std::uint32_t id);
    static void OnDone(void* data, std::uint32_t id, int seq);
    static void OnError(void* data, std::uint32_t id, int seq, int res, const char* message);
    static void OnDeviceInfo(void* data, const pw_device_info* info);
    void Publish();

    const PwLibrary& library_;
    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_registry* registry_ = nullptr;
    spa_hook coreListener_{};
    spa_hook registryListener_{};
    int doneSeq_ = -1;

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

    // What the other threads read.
    mutable std::mutex mutex_;
    std::vector<CameraNode> cameras_;
    bool connected_ = true;
    std::map<std::string, std::map<std::uint32_t, std::int64_t>> setValues_;
    std::map<std::uint32_t, std::string> linkErrors_;  // by input node
};

}  // namespace capture::pipewire
