// One open camera node: a stream to it on the session's loop thread, the
// newest frame handed to the reading thread, and the node's own parameters
// (modes, controls). Shared by its media source, readers, controls and the
// frames they lend out, so that anything released late finds it shut down.
#pragma once

#include "PwSession.h"
#include "capture/Capture.h"
#include "capture/v4l2/MediaTypes.h"
#include "capture/v4l2/NativeModes.h"

#include <array>
#include <map>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace capture::pipewire {

// A copied frame lent to the caller until it is given back.
struct LentFrame {
    std::uint32_t slot = 0;
    std::uint32_t bytesUsed = 0;
    std::int64_t timestamp = 0;      // capture time, 100 ns units on CLOCK_MONOTONIC
    std::uint64_t formatSerial = 0;  // which negotiated format it is in
};

// A parameter of the node as copied off the loop thread.
inline const spa_pod* AsPod(const std::vector<std::uint8_t>& copy)
{
    return reinterpret_cast<const spa_pod*>(copy.data());
}

// What a stream that failed before its first frame tells: the user's reason.
HResult ResultOfStreamError(const char* error);

class PwCamera {
public:
    // Frames the stream may fill while the caller holds others.
    static constexpr std::uint32_t kSlots = 3;

    // Binds the node of that link (CameraNode::link) and reads the modes it offers.
    static HResult Open(std::shared_ptr<PwSession> session, const std::string& link,
                        std::shared_ptr<PwCamera>* camera);
    ~PwCamera();
    PwCamera(const PwCamera&) = delete;
    PwCamera& operator=(const PwCamera&) = delete;

    // Ends the stream; every later call fails with kShutdown.
    HResult Shutdown();
    HResult Usable();

    HResult Modes(std::shared_ptr<const std::vector<v4l2::DeviceMode>>* modes);
    // The format the stream runs in once negotiated; until then the one asked for.
    HResult Format(v4l2::CurrentFormat* format, std::uint64_t* serial);
    // Ends a running stream; the next read connects one asking for mode.
    HResult SetMode(const v4l2::DeviceMode& mode);

    // Connects the stream when needed and lends out the newest frame not
    // read yet, without waiting for one: none gives kOk and nothing. A node
    // that went away fails with kVideoDeviceInvalidated; a stream that
    // failed before its first frame fails with its reason and is connected
    // again at the next read.
    HResult ReadNewest(std::optional<LentFrame>* frame);
    HResult Access(const LentFrame& frame, std::uint8_t** data, std::uint32_t* capacity);
    void GiveBack(const LentFrame& frame);
    // ready is called on the stream's thread whenever a frame was taken, and
    // once now: the stream connects at the next read. Null: no more calls,
    // none running once this returns.
    void TellFramesReady(std::function<void()> ready);

    // The node's parameters of one kind (SPA_PARAM_PropInfo, _Props, ...) as
    // the daemon last told them; nothing waits for it.
    HResult ReadParams(std::uint32_t kind, Params* params);
    // Sets control id of the node to value (param: the Props that say so)
    // without waiting for the daemon; until the node's Props come again, the
    // value counts as unconfirmed.
    HResult SetProps(const spa_pod* param, std::uint32_t id, std::int64_t value);
    // What this program set the node's controls to: some nodes report no values.
    std::map<std::uint32_t, std::int64_t> SetValues() const;
    // Set, and not yet reported back by the node.
    std::map<std::uint32_t, std::int64_t> Unconfirmed() const;

private:
    struct Slot {
        std::vector<std::uint8_t> bytes;
        LentFrame frame;
        std::uint32_t lent = 0;
    };

    PwCamera(std::shared_ptr<PwSession> session, CameraNode node)
        : session_(std::move(session)), node_(std::move(node))
    {
    }
    HResult Bind();
    HResult Connect();
    // With the loop locked.
    void DestroyStream();
    HResult UsableLocked() const;
    // Loop thread: copies the buffer into a slot no one holds and makes it the newest.
    void Take(const pw_buffer* buffer);

    static void OnNodeInfo(void* data, const pw_node_info* info);
    static void OnStreamState(void* data, pw_stream_state old, pw_stream_state state,
                              const char* error);
    static void OnStreamParamChanged(void* data, std::uint32_t id, const spa_pod* param);
    static void OnProcess(void* data);
    static void OnAddBuffer(void* data, pw_buffer* buffer);
    static void OnRemoveBuffer(void* data, pw_buffer* buffer);

    std::shared_ptr<PwSession> session_;
    const CameraNode node_;

    // Loop lock: the node proxy (for its state while streaming) and the stream.
    pw_proxy* nodeProxy_ = nullptr;
    spa_hook nodeListener_{};
    pw_stream* stream_ = nullptr;
    spa_hook streamListener_{};

    // The UI thread's own.
    std::shared_ptr<const std::vector<v4l2::DeviceMode>> modes_;
    v4l2::DeviceMode asked_;

    // mutex_: everything both threads touch.
    mutable std::mutex mutex_;
    std::array<Slot, kSlots> slots_;
    int ready_ = -1;  // the newest filled slot not read yet
    std::optional<v4l2::CurrentFormat> negotiated_;
    std::uint64_t formatSerial_ = 0;
    bool streamed_ = false;       // this stream delivered a frame
    std::uint32_t streamNode_ = 0;  // the stream's own node, once the daemon made it
    HResult streamFailure_ = kOk; // the stream failed: why
    bool shutdown_ = false;
    bool gone_ = false;
    // Called under mutex_: a reader that stops listening waits for a call
    // under way, so none comes after.
    std::function<void()> frameReady_;
};

}  // namespace capture::pipewire
