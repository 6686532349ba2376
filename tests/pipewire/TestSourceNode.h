// A camera node of the tests' own on a PipeWire daemon (the private one of
// with-pipewire.sh): a video source that offers the formats it is given,
// sends frames in the one its consumer picks, each carrying a running number,
// and goes away when destroyed.
#pragma once

#include <spa/param/video/raw.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pwtest {

// The format value that stands for motion JPEG in an Offer or a Mode: an
// encoded format has no raw format of its own.
inline constexpr std::uint32_t kMjpeg = SPA_VIDEO_FORMAT_ENCODED;

struct Size {
    std::uint32_t width;
    std::uint32_t height;
};

// One format the node offers (one EnumFormat): a format at a rate, in a size,
// or in a choice of sizes when there are several, the first as its default.
// Raw formats: YUY2, UYVY, NV12, BGRx, BGR.
struct Offer {
    std::uint32_t format;  // a spa_video_format, or kMjpeg
    std::vector<Size> sizes;
    std::uint32_t fps;
};

// The format agreed with the consumer.
struct Mode {
    std::uint32_t format = SPA_VIDEO_FORMAT_UNKNOWN;  // a spa_video_format, or kMjpeg
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t fps = 0;

    bool operator==(const Mode&) const = default;
};

// YUY2 in 640 x 480 (the default) or 320 x 240, at 30 fps.
std::vector<Offer> DefaultOffers();

// The running number a frame of the node carries (0 for its first frame): in
// the first 8 bytes of a raw frame, little-endian; in a comment segment right
// after the start of a JPEG, which leaves the JPEG valid. Nothing for a frame
// too short to hold one.
std::optional<std::uint64_t> FrameNumber(std::span<const std::uint8_t> frame);

// Whether this process runs under with-pipewire.sh, so that its PipeWire
// clients reach the private daemon, not the user's: tests skip otherwise.
bool OnPrivateDaemon();

class TestSourceNode {
public:
    // The node's node.name and node.description; media.class is
    // "Video/Source" and media.role "Camera", as a camera's.
    TestSourceNode(std::string name, std::string description,
                   std::vector<Offer> offers = DefaultOffers());
    ~TestSourceNode();  // destroys the stream: the node leaves the graph
    TestSourceNode(const TestSourceNode&) = delete;
    TestSourceNode& operator=(const TestSourceNode&) = delete;

    // Connects to the daemon and creates the node; returns once the daemon
    // has registered it (true), or on failure or after the timeout (false,
    // with the reason in error()). Frames flow once a consumer is linked.
    // The default is generous: a loaded machine may take seconds.
    bool start(std::chrono::milliseconds timeout = std::chrono::seconds(60));

    // The node's global id (for `pw-cli destroy`), SPA_ID_INVALID before start().
    std::uint32_t nodeId() const;
    // Frames sent since start().
    std::uint64_t framesSent() const;
    // Frame intervals the node's clock has counted while streaming, paused
    // or not: how long "nothing was sent" lasted, in the node's own time.
    std::uint64_t ticks() const;
    // The format the consumer agreed to, nothing before that.
    std::optional<Mode> negotiatedFormat() const;
    // Stops or resumes sending frames; the node stays linked and its graph
    // keeps running, so that frames sent before the pause still go out.
    // Once pause(true) returns, framesSent() stays as it is until resumed.
    void pause(bool paused);
    // A hostile producer: every chunk from now on claims this row length
    // (in bytes) instead of the frame's own.
    void claimStride(std::int32_t stride);
    // Why start() failed, or the stream's last error.
    std::string error() const;

private:
    std::unique_ptr<struct SourceState> state_;
};

}  // namespace pwtest
