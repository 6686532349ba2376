/*
 * Runs a PipeWire video source node on its own thread loop that sends one fixed test picture per
 * frame, each stamped with a running number that FrameNumber reads back. start checks the offers,
 * makes the loop and context, then, under the loop lock, connects a driving output stream with one
 * EnumFormat per offer and waits for the node id. When the consumer picks a format, OnParamChanged
 * renders the picture and asks for buffers that fit it. Once the stream is streaming,
 * OnStateChanged arms the timer at the negotiated rate, OnTimer marks a frame due and triggers a
 * cycle, and OnProcess sends it. SourceState is shared: callers read its atomics and mutex-guarded
 * fields, and the rest is touched under the loop lock.
 */
#include "TestSourceNode.h"

#include "capture/demo/TestPattern.h"

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <spa/utils/result.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

namespace pwtest {

// One YUY2 offer in two sizes at 30 frames per second; 640x480 comes first and so is the default
// size.
std::vector<Offer> DefaultOffers()
{
    return {{SPA_VIDEO_FORMAT_YUY2, {{640, 480}, {320, 240}}, 30}};
}

namespace {

constexpr std::uint8_t kJpegNumber[] = {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x0A};  // SOI, COM of 8 bytes

// Least significant byte first, the order FrameNumber reads back; 258 becomes 02 01 followed by
// six zero bytes.
void PutNumber(std::uint8_t* at, std::uint64_t number)
{
    for (int i = 0; i < 8; ++i) at[i] = static_cast<std::uint8_t>(number >> (8 * i));
}

// The capture layer's subtype of a format, for the demo cameras' packing.
const capture::Guid* Subtype(std::uint32_t format)
{
    // Null for formats the demo packing cannot make; start rejects such offers, and OnParamChanged
    // treats such a format as none.
    switch (format) {
    case SPA_VIDEO_FORMAT_YUY2: return &capture::kSubtypeYuy2;
    case SPA_VIDEO_FORMAT_UYVY: return &capture::kSubtypeUyvy;
    case SPA_VIDEO_FORMAT_NV12: return &capture::kSubtypeNv12;
    case SPA_VIDEO_FORMAT_BGRx: return &capture::kSubtypeRgb32;  // B, G, R, unused
    case SPA_VIDEO_FORMAT_BGR: return &capture::kSubtypeRgb24;   // B, G, R
    case kMjpeg: return &capture::kSubtypeMjpg;
    default: return nullptr;
    }
}

// Bytes per row (NV12's first plane), so 640 wide YUY2 gives 1280. Zero marks motion JPEG for
// SendFrame, which then writes the number after the prefix rather than at byte 0.
std::uint32_t Stride(std::uint32_t format, std::uint32_t width)
{
    switch (format) {
    case SPA_VIDEO_FORMAT_YUY2:
    case SPA_VIDEO_FORMAT_UYVY: return width * 2;
    case SPA_VIDEO_FORMAT_BGRx: return width * 4;
    case SPA_VIDEO_FORMAT_BGR: return width * 3;
    case SPA_VIDEO_FORMAT_NV12: return width;
    default: return 0;  // motion JPEG: no rows
    }
}

// The picture every frame of the mode shows (the first demo camera's, frame
// 0), with room for the running number in a JPEG.
std::vector<std::uint8_t> MakePicture(const Mode& mode)
{
    const int width = static_cast<int>(mode.width), height = static_cast<int>(mode.height);
    std::vector<std::uint8_t> rgb;
    capture::demo::RenderPattern(rgb, width, height, 0, 1);
    std::vector<std::uint8_t> frame =
        capture::demo::PackFrame(*Subtype(mode.format), rgb, width, height,
                                 static_cast<std::int32_t>(Stride(mode.format, mode.width)), true);
    // The packed JPEG keeps its first two bytes, the rest of kJpegNumber goes after them, then 8
    // zero bytes for SendFrame to overwrite. FrameNumber finds the number only if the packed frame
    // starts with kJpegNumber's first two bytes. Raw frames carry the number over their first 8
    // bytes instead.
    if (mode.format == kMjpeg && frame.size() >= 2) {
        frame.insert(frame.begin() + 2, std::begin(kJpegNumber) + 2, std::end(kJpegNumber));
        frame.insert(frame.begin() + sizeof kJpegNumber, 8, 0);
    }
    return frame;
}

}  // namespace

// True only when PIPEWIRE_RUNTIME_DIR is set and equal to WITH_PIPEWIRE_RUNTIME_DIR and
// PIPEWIRE_REMOTE is unset; any missing variable gives false.
bool OnPrivateDaemon()
{
    const char* runtime = std::getenv("PIPEWIRE_RUNTIME_DIR");
    const char* mark = std::getenv("WITH_PIPEWIRE_RUNTIME_DIR");
    return runtime && mark && std::strcmp(runtime, mark) == 0 && !std::getenv("PIPEWIRE_REMOTE");
}

// The number sits after kJpegNumber when the frame begins with it, otherwise at byte 0; a frame
// too short to hold 8 bytes there gives nullopt.
std::optional<std::uint64_t> FrameNumber(std::span<const std::uint8_t> frame)
{
    std::size_t at = 0;
    if (frame.size() >= sizeof kJpegNumber &&
        std::memcmp(frame.data(), kJpegNumber, sizeof kJpegNumber) == 0)
        at = sizeof kJpegNumber;
    if (frame.size() < at + 8) return std::nullopt;
    std::uint64_t number = 0;
    // Reads from the last byte down, undoing PutNumber: 02 01 00 00 00 00 00 00 gives 258.
    for (int i = 7; i >= 0; --i) number = number << 8 | frame[at + i];
    return number;
}

// Everything the loop thread touches; its callbacks run with the loop locked,
// the accessors read the atomics and the mutex-guarded fields.
struct SourceState {
    std::string name;
    std::string description;
    std::vector<Offer> offers;

    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    spa_hook streamListener{};
    spa_source* timer = nullptr;

    // Stays SPA_ID_INVALID until the stream reaches paused; CreateNode's wait ends on it.
    std::atomic<std::uint32_t> nodeId{SPA_ID_INVALID};
    std::atomic<std::uint64_t> framesSent{0};
    std::atomic<std::uint64_t> ticks{0};
    std::atomic<bool> paused{false};
    // Written from any thread by claimStride and read for each frame, so a change takes effect
    // from the next frame.
    std::atomic<std::int32_t> claimedStride{0};  // 0: the frame's own
    bool frameDue = false;  // loop thread only
    // Both set by OnParamChanged and read by SendFrame on the loop thread; an empty picture means
    // no usable format.
    std::vector<std::uint8_t> picture;
    std::uint32_t stride = 0;

    // Guards negotiated, error and failed, which callers read from other threads.
    mutable std::mutex mutex;
    std::optional<Mode> negotiated;
    std::string error;
    bool failed = false;
};

namespace {

// A later error replaces the earlier text; failed stays set.
void SetError(SourceState& s, std::string error)
{
    std::lock_guard lock(s.mutex);
    s.error = std::move(error);
    s.failed = true;
}

// One frame into the next free buffer, if there is one.
void SendFrame(SourceState& s)
{
    // With no free buffer the frame is skipped and the number does not advance.
    pw_buffer* b = pw_stream_dequeue_buffer(s.stream);
    if (!b) return;
    spa_data& d = b->buffer->datas[0];
    std::uint32_t size = 0;
    // An unmapped or too small buffer, or a cleared picture, is still queued, but with an empty
    // chunk and framesSent unchanged.
    if (d.data && d.maxsize >= s.picture.size() && s.picture.size() >= 8) {
        const std::uint64_t number = s.framesSent.load();
        std::memcpy(d.data, s.picture.data(), s.picture.size());
        const std::size_t at = s.stride == 0 ? sizeof kJpegNumber : 0;
        PutNumber(static_cast<std::uint8_t*>(d.data) + at, number);
        size = static_cast<std::uint32_t>(s.picture.size());
        if (auto* h = static_cast<spa_meta_header*>(
                spa_buffer_find_meta_data(b->buffer, SPA_META_Header, sizeof(spa_meta_header)))) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            // Monotonic nanoseconds; seq carries the same number as the bytes, so either can be
            // checked.
            h->pts = SPA_TIMESPEC_TO_NSEC(&now);
            h->flags = 0;
            h->seq = number;
            h->dts_offset = 0;
        }
        // Only after the data is written, so framesSent is also the number of the next frame.
        s.framesSent.fetch_add(1);
    }
    d.chunk->offset = 0;
    d.chunk->size = size;
    const std::int32_t claimed = s.claimedStride.load();
    // A claimed stride wins over the format's own, whatever the data holds.
    d.chunk->stride = claimed != 0 ? claimed : static_cast<std::int32_t>(s.stride);
    pw_stream_queue_buffer(s.stream, b);
}

// The frame clock: a driving stream has the graph run a cycle now, whose
// process callback sends the frame; a driven one sends at its next cycle.
// Paused, the cycles go on without a new frame: one queued before the pause
// is not left waiting for a cycle that never comes.
void OnTimer(void* data, std::uint64_t)
{
    auto& s = *static_cast<SourceState*>(data);
    // Counts every firing, paused or not.
    s.ticks.fetch_add(1);
    s.frameDue = !s.paused.load();
    // A driven stream leaves frameDue set until its next OnProcess.
    if (pw_stream_is_driving(s.stream)) pw_stream_trigger_process(s.stream);
}

void OnProcess(void* data)
{
    auto& s = *static_cast<SourceState*>(data);
    // Cycles without a due frame send nothing, so at most one frame goes out per tick.
    if (!s.frameDue) return;
    s.frameDue = false;
    SendFrame(s);
}

void OnStateChanged(void* data, pw_stream_state, pw_stream_state state, const char* error)
{
    auto& s = *static_cast<SourceState*>(data);
    pw_loop* loop = pw_thread_loop_get_loop(s.loop);
    // The daemon's text is kept for error(); "stream error" when it gives none.
    if (state == PW_STREAM_STATE_ERROR) SetError(s, error ? error : "stream error");
    // Storing the id and the signal below wake CreateNode's wait.
    if (state >= PW_STREAM_STATE_PAUSED) s.nodeId.store(pw_stream_get_node_id(s.stream));
    std::uint32_t fps = 0;
    {
        std::lock_guard lock(s.mutex);
        if (s.negotiated) fps = s.negotiated->fps;
    }
    // First firing after 1 ns, then every 1/fps seconds: 30 fps gives 33333333 ns. Any other
    // state, or no negotiated rate, disarms the timer, so frames flow only while streaming.
    if (state == PW_STREAM_STATE_STREAMING && fps > 0) {
        timespec first{0, 1};
        timespec interval{0, static_cast<long>(SPA_NSEC_PER_SEC / fps)};
        pw_loop_update_timer(loop, s.timer, &first, &interval, false);
    } else {
        pw_loop_update_timer(loop, s.timer, nullptr, nullptr, false);
    }
    // Wakes a thread in pw_thread_loop_timed_wait_full.
    pw_thread_loop_signal(s.loop, false);
}

// The consumer's choice: the picture for it, and buffers that hold it.
void OnParamChanged(void* data, std::uint32_t id, const spa_pod* param)
{
    auto& s = *static_cast<SourceState*>(data);
    // Only format params matter; others are ignored.
    if (id != SPA_PARAM_Format) return;
    std::optional<Mode> mode;
    std::uint32_t mediaType = 0, mediaSubtype = 0;
    if (param && spa_format_parse(param, &mediaType, &mediaSubtype) >= 0 &&
        mediaType == SPA_MEDIA_TYPE_video) {
        if (mediaSubtype == SPA_MEDIA_SUBTYPE_raw) {
            spa_video_info_raw raw{};
            if (spa_format_video_raw_parse(param, &raw) >= 0)
                mode = Mode{raw.format, raw.size.width, raw.size.height,
                            raw.framerate.num / std::max<std::uint32_t>(raw.framerate.denom, 1)};
        } else if (mediaSubtype == SPA_MEDIA_SUBTYPE_mjpg) {
            spa_video_info_mjpg mjpg{};
            if (spa_format_video_mjpg_parse(param, &mjpg) >= 0)
                mode = Mode{kMjpeg, mjpg.size.width, mjpg.size.height,
                            mjpg.framerate.num / std::max<std::uint32_t>(mjpg.framerate.denom, 1)};
        }
    }
    // An unknown format or a zero size counts as no format.
    if (mode && (!Subtype(mode->format) || mode->width == 0 || mode->height == 0)) mode.reset();
    {
        std::lock_guard lock(s.mutex);
        s.negotiated = mode;
    }
    if (!mode) {
        // SendFrame then queues empty chunks until a usable format comes.
        s.picture.clear();
        return;
    }
    s.picture = MakePicture(*mode);
    s.stride = Stride(mode->format, mode->width);

    // Asks for 4 buffers (2 to 16) of one block sized to the picture and its stride, plus the
    // header meta SendFrame stamps.
    std::uint8_t buffer[512];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_pod* params[2];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_CHOICE_RANGE_Int(4, 2, 16), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
        SPA_PARAM_BUFFERS_size, SPA_POD_Int(static_cast<int>(s.picture.size())),
        SPA_PARAM_BUFFERS_stride, SPA_POD_Int(static_cast<int>(s.stride))));
    params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
        SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
    pw_stream_update_params(s.stream, params, 2);
}

// One EnumFormat per offer.
const spa_pod* BuildOffer(spa_pod_builder& b, const Offer& offer)
{
    spa_pod_frame object{}, choice{};
    // Motion JPEG gets the mjpg subtype and no video format property; every other format is raw
    // with its format id.
    spa_pod_builder_push_object(&b, &object, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
    spa_pod_builder_prop(&b, SPA_FORMAT_mediaType, 0);
    spa_pod_builder_id(&b, SPA_MEDIA_TYPE_video);
    spa_pod_builder_prop(&b, SPA_FORMAT_mediaSubtype, 0);
    spa_pod_builder_id(&b, offer.format == kMjpeg ? SPA_MEDIA_SUBTYPE_mjpg : SPA_MEDIA_SUBTYPE_raw);
    if (offer.format != kMjpeg) {
        spa_pod_builder_prop(&b, SPA_FORMAT_VIDEO_format, 0);
        spa_pod_builder_id(&b, offer.format);
    }
    spa_pod_builder_prop(&b, SPA_FORMAT_VIDEO_size, 0);
    if (offer.sizes.size() > 1) {
        // An enumeration's first value is its default, then come the choices.
        spa_pod_builder_push_choice(&b, &choice, SPA_CHOICE_Enum, 0);
        spa_pod_builder_rectangle(&b, offer.sizes[0].width, offer.sizes[0].height);
        for (const Size& size : offer.sizes) spa_pod_builder_rectangle(&b, size.width, size.height);
        spa_pod_builder_pop(&b, &choice);
    } else {
        // A single size is a fixed value, not a choice.
        spa_pod_builder_rectangle(&b, offer.sizes[0].width, offer.sizes[0].height);
    }
    spa_pod_builder_prop(&b, SPA_FORMAT_VIDEO_framerate, 0);
    spa_pod_builder_fraction(&b, offer.fps, 1);
    // Points into the caller's builder buffer, which must outlive its use in pw_stream_connect.
    return static_cast<const spa_pod*>(spa_pod_builder_pop(&b, &object));
}

// Only these three callbacks are set; the other events stay empty.
const pw_stream_events kStreamEvents = [] {
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = OnStateChanged;
    events.param_changed = OnParamChanged;
    events.process = OnProcess;
    return events;
}();

bool Fail(SourceState& s, std::string error)
{
    SetError(s, std::move(error));
    return false;
}

bool Failed(SourceState& s)
{
    std::lock_guard lock(s.mutex);
    return s.failed;
}

// With the loop locked: the stream, connected with the offers, and the wait
// until the daemon has registered its node.
bool CreateNode(SourceState& s, std::chrono::milliseconds timeout)
{
    s.core = pw_context_connect(s.context, nullptr, 0);
    if (!s.core)
        return Fail(s, std::string("cannot connect to the daemon: ") + std::strerror(errno));
    // Made disarmed; OnStateChanged arms it once streaming.
    s.timer = pw_loop_add_timer(pw_thread_loop_get_loop(s.loop), OnTimer, &s);
    s.stream =
        pw_stream_new(s.core, s.name.c_str(),
                      pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_ROLE,
                                        "Camera", PW_KEY_NODE_NAME, s.name.c_str(),
                                        PW_KEY_NODE_DESCRIPTION, s.description.c_str(), nullptr));
    // What was made before a failure is freed by the destructor.
    if (!s.timer || !s.stream) return Fail(s, "no timer or stream");
    pw_stream_add_listener(s.stream, &s.streamListener, &kStreamEvents, &s);

    // Room for the offers: 256 bytes, plus 256 per offer and 32 per size; the default offer needs
    // 576.
    std::size_t bytes = 256;
    for (const Offer& offer : s.offers) bytes += 256 + 32 * offer.sizes.size();
    std::vector<std::uint8_t> buffer(bytes);
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer.data(), static_cast<std::uint32_t>(bytes));
    std::vector<const spa_pod*> params;
    for (const Offer& offer : s.offers) params.push_back(BuildOffer(b, offer));
    // The node drives its own graph: its timer sets the frame rate.
    const int connected = pw_stream_connect(
        s.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
        static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS),
        params.data(), static_cast<std::uint32_t>(params.size()));
    if (connected < 0) return Fail(s, std::string("pw_stream_connect: ") + spa_strerror(connected));

    timespec deadline{};
    // An absolute deadline; the wait releases the loop lock, so the callbacks that set the node id
    // can run.
    pw_thread_loop_get_time(s.loop, &deadline, std::chrono::nanoseconds(timeout).count());
    while (s.nodeId.load() == SPA_ID_INVALID) {
        if (Failed(s)) return false;
        // Nonzero means the deadline passed.
        if (pw_thread_loop_timed_wait_full(s.loop, &deadline) != 0)
            return Fail(s, "the node was not registered in time");
    }
    return true;
}

}  // namespace

// Only stores the settings; nothing connects until start.
TestSourceNode::TestSourceNode(std::string name, std::string description, std::vector<Offer> offers)
    : state_(std::make_unique<SourceState>())
{
    state_->name = std::move(name);
    state_->description = std::move(description);
    state_->offers = std::move(offers);
}

TestSourceNode::~TestSourceNode()
{
    SourceState& s = *state_;
    // Nothing to free when start never made a loop.
    if (!s.loop) return;
    // The timer, stream and core go under the lock so no callback runs during their teardown, and
    // the thread stops before the context and loop it uses are destroyed.
    pw_thread_loop_lock(s.loop);
    if (s.timer) pw_loop_destroy_source(pw_thread_loop_get_loop(s.loop), s.timer);
    if (s.stream) pw_stream_destroy(s.stream);
    if (s.core) pw_core_disconnect(s.core);
    pw_thread_loop_unlock(s.loop);
    pw_thread_loop_stop(s.loop);
    if (s.context) pw_context_destroy(s.context);
    pw_thread_loop_destroy(s.loop);
}

bool TestSourceNode::start(std::chrono::milliseconds timeout)
{
    SourceState& s = *state_;
    // A second start fails and records why.
    if (s.loop) return Fail(s, "started before");
    for (const Offer& offer : s.offers) {
        // Every offer is checked before anything is made.
        if (!Subtype(offer.format) || offer.sizes.empty() || offer.fps == 0)
            return Fail(s, "an offer with a format, size or rate the node cannot send");
    }
    // Once per process; never undone, as other nodes or consumers may still run.
    pw_init(nullptr, nullptr);
    s.loop = pw_thread_loop_new(("test-source-" + s.name).c_str(), nullptr);
    if (!s.loop) return Fail(s, "no thread loop");
    s.context = pw_context_new(pw_thread_loop_get_loop(s.loop), nullptr, 0);
    if (!s.context) return Fail(s, "no context");
    if (pw_thread_loop_start(s.loop) < 0) return Fail(s, "the loop thread did not start");
    pw_thread_loop_lock(s.loop);
    // The loop thread already runs, so touching its objects needs the lock; false leaves the
    // reason in error().
    const bool registered = CreateNode(s, timeout);
    pw_thread_loop_unlock(s.loop);
    return registered;
}

std::uint32_t TestSourceNode::nodeId() const
{
    return state_->nodeId.load();
}

std::uint64_t TestSourceNode::framesSent() const
{
    return state_->framesSent.load();
}

std::uint64_t TestSourceNode::ticks() const
{
    return state_->ticks.load();
}

// A copy; nullopt before negotiation or after an unusable format.
std::optional<Mode> TestSourceNode::negotiatedFormat() const
{
    std::lock_guard lock(state_->mutex);
    return state_->negotiated;
}

// Zero goes back to the format's own stride.
void TestSourceNode::claimStride(std::int32_t stride)
{
    state_->claimedStride.store(stride);
}

void TestSourceNode::pause(bool paused)
{
    SourceState& s = *state_;
    // Under the loop's lock, which the timer and process callbacks run under:
    // a frame already due is dropped, so none is sent once this returns.
    if (s.loop) pw_thread_loop_lock(s.loop);
    // Before start there is no loop to lock, and only the flag is set.
    s.paused.store(paused);
    if (paused) s.frameDue = false;
    if (s.loop) pw_thread_loop_unlock(s.loop);
}

// Empty until something fails; a later failure replaces it.
std::string TestSourceNode::error() const
{
    std::lock_guard lock(state_->mutex);
    return state_->error;
}

}  // namespace pwtest
