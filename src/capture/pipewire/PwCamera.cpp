#include "PwCamera.h"

#include "DmaBufMapping.h"
#include "PodFormats.h"

#include <spa/buffer/meta.h>
#include <spa/param/buffers.h>
#include <spa/param/param.h>
#include <spa/pod/builder.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <set>
#include <tuple>

namespace capture::pipewire {

namespace {

bool Contains(const char* text, const char* part)
{
    return text != nullptr && std::strstr(text, part) != nullptr;
}

}  // namespace

HResult ResultOfStreamError(const char* error)
{
    // The daemon passes the driver's text on: the C library's own words.
    if (Contains(error, "busy")) return kBusy;
    if (Contains(error, "Permission denied") || Contains(error, "Operation not permitted"))
        return kAccessDenied;
    if (Contains(error, "No space left on device")) return kDiskFull;
    if (Contains(error, "negotiat") || Contains(error, "format")) return kInvalidMediaType;
    if (Contains(error, "No such device") || Contains(error, "No such file")) return kDeviceNotConnected;
    return kFail;
}

HResult PwCamera::Open(std::shared_ptr<PwSession> session, const std::string& link,
                       std::shared_ptr<PwCamera>* camera)
{
    camera->reset();
    if (!session->Connected()) return kDeviceNotConnected;
    const std::optional<CameraNode> node = session->FindCamera(link);
    if (!node) return kFileNotFound;
    std::shared_ptr<PwCamera> opened(new PwCamera(std::move(session), *node));
    if (const HResult hr = opened->Bind(); Failed(hr)) return hr;
    *camera = std::move(opened);
    return kOk;
}

PwCamera::~PwCamera()
{
    Shutdown();
}

HResult PwCamera::Bind()
{
    static const pw_node_events nodeEvents = [] {
        pw_node_events events{};
        events.version = PW_VERSION_NODE_EVENTS;
        events.info = OnNodeInfo;
        return events;
    }();
    {
        const PwSession::LoopLock lock(*session_);
        nodeProxy_ = static_cast<pw_proxy*>(pw_registry_bind(
            session_->registry(), node_.id, PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, 0));
        if (nodeProxy_ == nullptr) return kOutOfMemory;
        pw_node_add_listener(reinterpret_cast<pw_node*>(nodeProxy_), &nodeListener_, &nodeEvents,
                             this);
    }
    Params formats;
    if (const HResult hr = ReadParams(SPA_PARAM_EnumFormat, &formats); Failed(hr)) return hr;
    auto modes = std::make_shared<std::vector<v4l2::DeviceMode>>();
    // In the order offered, each once; kMaxModes in all.
    std::set<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>>
        seen;
    for (const auto& format : formats) {
        for (const v4l2::DeviceMode& mode : ModesOfFormatParam(AsPod(format))) {
            if (modes->size() == kMaxModes) break;
            if (seen.emplace(mode.pixelFormat, mode.size.width, mode.size.height,
                             mode.interval.numerator, mode.interval.denominator)
                    .second)
                modes->push_back(mode);
        }
    }
    modes_ = std::move(modes);
    if (!modes_->empty()) asked_ = modes_->front();
    return kOk;
}

HResult PwCamera::ReadParams(std::uint32_t kind, Params* params)
{
    params->clear();
    if (const HResult hr = Usable(); Failed(hr)) return hr;
    if (!session_->Connected()) return kDeviceNotConnected;
    if (!session_->ParamsOf(node_.id, kind, params) || !session_->HasNode(node_.id, node_.serial))
        return kVideoDeviceInvalidated;
    return kOk;
}

HResult PwCamera::SetProps(const spa_pod* param, std::uint32_t id, std::int64_t value)
{
    if (const HResult hr = Usable(); Failed(hr)) return hr;
    if (!session_->Connected()) return kDeviceNotConnected;
    const PwSession::LoopLock lock(*session_);
    if (pw_node_set_param(reinterpret_cast<pw_node*>(nodeProxy_), SPA_PARAM_Props, 0, param) < 0)
        return kFail;
    session_->PropsSet(node_.id, id, value);
    session_->RememberSet(node_.name, id, value);
    return kOk;
}

std::map<std::uint32_t, std::int64_t> PwCamera::SetValues() const
{
    return session_->SetValues(node_.name);
}

std::map<std::uint32_t, std::int64_t> PwCamera::Unconfirmed() const
{
    return session_->Unconfirmed(node_.id);
}

void PwCamera::OnNodeInfo(void* data, const pw_node_info* info)
{
    auto* self = static_cast<PwCamera*>(data);
    // Only what happens to the node while this program streams from it: a
    // node left in error by another client's attempt may start this time.
    if ((info->change_mask & PW_NODE_CHANGE_MASK_STATE) == 0 || self->stream_ == nullptr) return;
    if (info->state != PW_NODE_STATE_ERROR) return;
    const std::lock_guard lock(self->mutex_);
    // The node itself failed: before the first frame it could not start (the
    // device held by a program that does not go through PipeWire, say), after
    // it the camera broke off.
    if (self->streamed_) {
        self->gone_ = true;
    } else {
        self->streamFailure_ = ResultOfStreamError(info->error);
    }
}

HResult PwCamera::UsableLocked() const
{
    if (shutdown_) return kShutdown;
    if (gone_) return kVideoDeviceInvalidated;
    return kOk;
}

HResult PwCamera::Usable()
{
    const std::lock_guard lock(mutex_);
    return UsableLocked();
}

HResult PwCamera::Shutdown()
{
    {
        const std::lock_guard lock(mutex_);
        if (shutdown_) return kOk;
        shutdown_ = true;
    }
    const PwSession::LoopLock lock(*session_);
    DestroyStream();
    if (nodeProxy_ != nullptr) {
        spa_hook_remove(&nodeListener_);
        session_->library().proxyDestroy(nodeProxy_);
        nodeProxy_ = nullptr;
    }
    return kOk;
}

HResult PwCamera::Modes(std::shared_ptr<const std::vector<v4l2::DeviceMode>>* modes)
{
    if (const HResult hr = Usable(); Failed(hr)) return hr;
    *modes = modes_;
    return kOk;
}

HResult PwCamera::Format(v4l2::CurrentFormat* format, std::uint64_t* serial)
{
    const std::lock_guard lock(mutex_);
    if (const HResult hr = UsableLocked(); Failed(hr)) return hr;
    if (negotiated_) {
        *format = *negotiated_;
    } else {
        *format = {};
        format->pixelFormat = asked_.pixelFormat;
        format->size = asked_.size;
        format->interval = asked_.interval;
    }
    if (serial != nullptr) *serial = formatSerial_;
    return kOk;
}

HResult PwCamera::SetMode(const v4l2::DeviceMode& mode)
{
    if (const HResult hr = Usable(); Failed(hr)) return hr;
    {
        const PwSession::LoopLock lock(*session_);
        DestroyStream();
    }
    asked_ = mode;
    return kOk;
}

void PwCamera::DestroyStream()
{
    if (stream_ != nullptr) {
        const PwLibrary& l = session_->library();
        pw_stream* stream = stream_;
        // The callbacks of this teardown see no stream and take it for nothing
        // that happened to the camera.
        stream_ = nullptr;
        // Disconnected with the listener still there, so that every buffer
        // comes back through OnRemoveBuffer and its mapping goes.
        l.streamDisconnect(stream);
        spa_hook_remove(&streamListener_);
        l.streamDestroy(stream);
    }
    const std::lock_guard lock(mutex_);
    negotiated_.reset();
    ready_ = -1;
    streamed_ = false;
    streamNode_ = 0;
    streamFailure_ = kOk;
}

HResult PwCamera::Connect()
{
    static const pw_stream_events streamEvents = [] {
        pw_stream_events events{};
        events.version = PW_VERSION_STREAM_EVENTS;
        events.state_changed = OnStreamState;
        events.param_changed = OnStreamParamChanged;
        events.process = OnProcess;
        events.add_buffer = OnAddBuffer;
        events.remove_buffer = OnRemoveBuffer;
        return events;
    }();
    const PwLibrary& l = session_->library();
    const PwSession::LoopLock lock(*session_);
    DestroyStream();
    // The node chosen, by its serial (never given twice; names may be
    // shared), or its id where the session manager knows only node.target.
    const std::string target = node_.serial != 0 ? std::to_string(node_.serial) : node_.name;
    const std::string id = std::to_string(node_.id);
    const bool byId = TargetsByNodeId(l.libraryVersion());
    pw_properties* props = l.propertiesNew(
        PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE, "Camera",
        PW_KEY_TARGET_OBJECT, target.c_str(), byId ? "node.target" : nullptr, id.c_str(), nullptr);
    if (props == nullptr) return kOutOfMemory;
    // The stream takes the properties, also when it fails.
    stream_ = l.streamNew(session_->core(), "Orvane Camera", props);
    if (stream_ == nullptr) return kOutOfMemory;
    l.streamAddListener(stream_, &streamListener_, &streamEvents, this);

    std::uint8_t buffer[4096];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
    std::vector<const spa_pod*> params = BuildConnectParams(asked_, &builder);
    // Another camera must not take over the stream when this one goes away.
    const int result = l.streamConnect(
        stream_, PW_DIRECTION_INPUT, PW_ID_ANY,
        static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                     PW_STREAM_FLAG_DONT_RECONNECT),
        params.data(), static_cast<std::uint32_t>(params.size()));
    if (result < 0) {
        DestroyStream();
        return kFail;
    }
    return kOk;
}

void PwCamera::OnStreamState(void* data, pw_stream_state /*old*/, pw_stream_state state,
                             const char* error)
{
    auto* self = static_cast<PwCamera*>(data);
    if (self->stream_ == nullptr) return;
    if (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING) {
        const std::uint32_t node = self->session_->library().streamGetNodeId(self->stream_);
        const std::lock_guard lock(self->mutex_);
        if (node != SPA_ID_INVALID) self->streamNode_ = node;
        return;
    }
    // Unconnected without our asking: the daemon removed the stream (its
    // session manager, or a node destroyed under it). No frame comes again.
    if (state != PW_STREAM_STATE_ERROR && state != PW_STREAM_STATE_UNCONNECTED) return;
    const std::lock_guard lock(self->mutex_);
    if (state == PW_STREAM_STATE_UNCONNECTED) {
        self->gone_ = true;
        return;
    }
    // Failing after it showed pictures, the camera went away; before, it
    // could not start, and says why.
    if (self->streamed_) {
        self->gone_ = true;
    } else {
        self->streamFailure_ = ResultOfStreamError(error);
    }
}

void PwCamera::OnStreamParamChanged(void* data, std::uint32_t id, const spa_pod* param)
{
    auto* self = static_cast<PwCamera*>(data);
    if (self->stream_ == nullptr || id != SPA_PARAM_Format || param == nullptr) return;
    const std::optional<v4l2::DeviceMode> mode = ModeOfFormat(param);
    {
        const std::lock_guard lock(self->mutex_);
        if (!mode) {
            self->streamFailure_ = kInvalidMediaType;
            return;
        }
        v4l2::CurrentFormat format;
        format.pixelFormat = mode->pixelFormat;
        format.size = mode->size;
        format.interval = mode->interval;
        self->negotiated_ = format;
        ++self->formatSerial_;
        self->ready_ = -1;
    }

    std::uint8_t buffer[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
    const spa_pod* params[2];
    params[0] = BuildBuffersParam(&builder);
    params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
        SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
    self->session_->library().streamUpdateParams(self->stream_, params, 2);
}

void PwCamera::OnAddBuffer(void* /*data*/, pw_buffer* buffer)
{
    const spa_buffer* b = buffer->buffer;
    if (b == nullptr || b->n_datas < 1) return;
    const spa_data& d = b->datas[0];
    // The stream maps memory and memfd buffers; a DMA buffer is mapped here.
    if (d.type != SPA_DATA_DmaBuf || d.data != nullptr) return;
    buffer->user_data = DmaBufMapping::Map(static_cast<int>(d.fd), d.mapoffset, d.maxsize).release();
}

void PwCamera::OnRemoveBuffer(void* /*data*/, pw_buffer* buffer)
{
    delete static_cast<DmaBufMapping*>(buffer->user_data);
    buffer->user_data = nullptr;
}

void PwCamera::OnProcess(void* data)
{
    auto* self = static_cast<PwCamera*>(data);
    if (self->stream_ == nullptr) return;
    const PwLibrary& l = self->session_->library();
    // Only the newest buffer is worth copying; the rest go back at once.
    pw_buffer* newest = nullptr;
    while (pw_buffer* next = l.streamDequeueBuffer(self->stream_)) {
        if (newest != nullptr) l.streamQueueBuffer(self->stream_, newest);
        newest = next;
    }
    if (newest == nullptr) return;
    self->Take(newest);
    l.streamQueueBuffer(self->stream_, newest);
}

void PwCamera::Take(const pw_buffer* buffer)
{
    const spa_buffer* b = buffer->buffer;
    if (b == nullptr || b->n_datas < 1) return;
    const spa_data& d = b->datas[0];
    const auto* mapping = static_cast<const DmaBufMapping*>(buffer->user_data);
    const auto* bytes = mapping != nullptr ? mapping->data() : static_cast<const std::uint8_t*>(d.data);
    if (bytes == nullptr) {
        // Buffers this program cannot read (a DMA buffer that does not map):
        // said once instead of a picture that never comes.
        const std::lock_guard lock(mutex_);
        if (!streamed_) streamFailure_ = kNotImplemented;
        return;
    }
    if (d.chunk == nullptr) return;
    if ((d.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) != 0) return;
    const std::uint32_t offset = std::min(d.chunk->offset, d.maxsize);
    const std::uint32_t size = std::min(d.chunk->size, d.maxsize - offset);
    if (size == 0) return;
    // A camera node's pts is its driver's time stamp (CLOCK_MONOTONIC for
    // V4L2 webcams); other producers may stamp on a clock of their own.
    std::int64_t stamp = 0;
    if (const auto* header = static_cast<const spa_meta_header*>(
            spa_buffer_find_meta_data(b, SPA_META_Header, sizeof(spa_meta_header)))) {
        if ((header->flags & SPA_META_HEADER_FLAG_CORRUPTED) != 0) return;
        if (header->pts > 0) stamp = header->pts / 100;
    }
    const std::int64_t timestamp = SteadyCaptureTime(stamp, CaptureClockTime(std::chrono::steady_clock::now()));

    int free = -1;
    std::uint64_t serial = 0;
    {
        const std::lock_guard lock(mutex_);
        if (!negotiated_) return;
        for (int i = 0; i < static_cast<int>(kSlots); ++i) {
            if (slots_[i].lent == 0 && i != ready_) {
                free = i;
                break;
            }
        }
        // Rows may be longer than the pixels need; a change of it is a change
        // of format. A stride that cannot be (shorter than a row, or rows that
        // run past the chunk) is the producer's error: the rows stay as they were.
        if (const std::optional<std::uint32_t> stride =
                ChunkStride(negotiated_->pixelFormat, negotiated_->size, d.chunk->stride, size);
            stride && negotiated_->bytesPerLine != *stride) {
            negotiated_->bytesPerLine = *stride;
            ++formatSerial_;
        }
        serial = formatSerial_;
    }
    // Every slot held by the reader: this frame is skipped.
    if (free < 0) return;
    // The slot is no one else's until it is published below: copied unlocked.
    Slot& slot = slots_[free];
    if (slot.bytes.size() < size) slot.bytes.resize(size);  // grown, never shrunk
    {
        std::optional<DmaBufMapping::Reading> reading;
        if (mapping != nullptr) reading.emplace(*mapping);
        std::memcpy(slot.bytes.data(), bytes + offset, size);
    }

    const std::lock_guard lock(mutex_);
    slot.frame = {static_cast<std::uint32_t>(free), size, timestamp, serial};
    ready_ = free;
    streamed_ = true;
    // Told with the frame, before any read can take it.
    if (frameReady_) frameReady_();
}

void PwCamera::TellFramesReady(std::function<void()> ready)
{
    const std::lock_guard lock(mutex_);
    frameReady_ = std::move(ready);
    if (frameReady_) frameReady_();
}

HResult PwCamera::ReadNewest(std::optional<LentFrame>* frame)
{
    frame->reset();
    if (const HResult hr = Usable(); Failed(hr)) return hr;
    HResult failure = kOk;
    std::uint32_t streamNode = 0;
    {
        const std::lock_guard lock(mutex_);
        failure = streamFailure_;
        if (!streamed_) streamNode = streamNode_;
    }
    // Linking it to the camera failed: the device held by a program that does
    // not go through PipeWire, say. The stream itself only waits.
    if (Succeeded(failure) && streamNode != 0) {
        if (const std::string error = session_->LinkError(streamNode); !error.empty())
            failure = ResultOfStreamError(error.c_str());
    }
    // Why the stream failed comes first, also when the node went with it (a
    // node that cannot start may be made anew): the camera busy says more
    // than the camera gone.
    if (Failed(failure)) {
        // Tried afresh at the next read.
        const PwSession::LoopLock lock(*session_);
        DestroyStream();
        return failure;
    }
    if (!session_->Connected() || !session_->HasNode(node_.id, node_.serial)) {
        const std::lock_guard lock(mutex_);
        gone_ = true;
        return kVideoDeviceInvalidated;
    }
    if (stream_ == nullptr) {
        // A new stream has nothing yet; connecting it does not wait.
        return Connect();
    }
    const std::lock_guard lock(mutex_);
    if (ready_ < 0) return kOk;
    Slot& slot = slots_[static_cast<std::size_t>(ready_)];
    ++slot.lent;
    *frame = slot.frame;
    ready_ = -1;
    return kOk;
}

HResult PwCamera::Access(const LentFrame& frame, std::uint8_t** data, std::uint32_t* capacity)
{
    const std::lock_guard lock(mutex_);
    if (shutdown_) return kShutdown;
    if (frame.slot >= kSlots || slots_[frame.slot].lent == 0) return kInvalidRequest;
    *data = slots_[frame.slot].bytes.data();
    *capacity = frame.bytesUsed;
    return kOk;
}

void PwCamera::GiveBack(const LentFrame& frame)
{
    const std::lock_guard lock(mutex_);
    if (frame.slot < kSlots && slots_[frame.slot].lent > 0) --slots_[frame.slot].lent;
}

}  // namespace capture::pipewire
