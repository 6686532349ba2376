/*
 * Stands in for the capture backend with objects whose every call first asks the shared script
 * (State::Enter) whether to return a scripted code, or to succeed without handing out its object,
 * before doing the work. All objects share one State with the test's FakeBackend, so device edits,
 * unplugs and rules take effect on objects already handed out. The path is: EnumDeviceSources or
 * CreateDeviceSource gives a source, CreateSourceReader turns it into a reader, and ReadSample
 * gives samples whose buffers share the frame's bytes. Media types and attribute stores are
 * FakeStore objects, which is how StoreOf reads back what the caller set.
 */
#include "FakeBackend.h"

#include "FakeControls.h"
#include "FakeState.h"
#include "capture/AttributeStore.h"
#include "capture/FrameAlarm.h"

namespace capture::fake {

namespace {

using State = FakeBackend::State;

// The attribute calls of every fake store go through the script.
template <typename Base>
class FakeStore : public Base, protected Tracked {
public:
    // Tracked takes ownership of the state; derived classes reach it as state_.
    explicit FakeStore(std::shared_ptr<State> state) : Tracked(std::move(state)) {}

    HResult SetGUID(Key key, const Guid& value) override
    {
        // Each attribute call checks the script first and forwards to the inner store only when no
        // rule applies; the same pattern holds for the seven calls below.
        if (auto o = state_->Enter(Call::SetGUID); o.scripted) return o.code;
        return store_.SetGUID(key, value);
    }
    HResult SetString(Key key, std::u16string_view value) override
    {
        if (auto o = state_->Enter(Call::SetString); o.scripted) return o.code;
        return store_.SetString(key, value);
    }
    HResult SetUINT32(Key key, std::uint32_t value) override
    {
        if (auto o = state_->Enter(Call::SetUINT32); o.scripted) return o.code;
        return store_.SetUINT32(key, value);
    }
    HResult SetUINT64(Key key, std::uint64_t value) override
    {
        if (auto o = state_->Enter(Call::SetUINT64); o.scripted) return o.code;
        return store_.SetUINT64(key, value);
    }
    HResult GetGUID(Key key, Guid* value) override
    {
        if (auto o = state_->Enter(Call::GetGUID); o.scripted) return o.code;
        return store_.GetGUID(key, value);
    }
    HResult GetUINT32(Key key, std::uint32_t* value) override
    {
        if (auto o = state_->Enter(Call::GetUINT32); o.scripted) return o.code;
        return store_.GetUINT32(key, value);
    }
    HResult GetUINT64(Key key, std::uint64_t* value) override
    {
        if (auto o = state_->Enter(Call::GetUINT64); o.scripted) return o.code;
        return store_.GetUINT64(key, value);
    }
    HResult GetString(Key key, char16_t* buffer, std::uint32_t capacity,
                      std::uint32_t* length) override
    {
        if (auto o = state_->Enter(Call::GetString); o.scripted) return o.code;
        return store_.GetString(key, buffer, capacity, length);
    }

    // Reaches the inner store directly, skipping the script: Fill and EnumDeviceSources use it so
    // that the attributes they set up neither consume rules nor hit scripted failures.
    AttributeStore& store() { return store_; }

private:
    AttributeStore store_;
};

using FakeAttributes = FakeStore<Attributes>;
using FakeMediaType = FakeStore<MediaType>;

// Gives the inner store of a store made by this backend; a null pointer or any other object,
// including a FakeActivate, gives nullptr, which callers report as kNullPointer.
AttributeStore* StoreOf(Attributes* attributes)
{
    if (auto* a = dynamic_cast<FakeAttributes*>(attributes)) return &a->store();
    if (auto* t = dynamic_cast<FakeMediaType*>(attributes)) return &t->store();
    return nullptr;
}

// The major type is always video; every other attribute is set only when the spec has it, so an
// empty field stays absent from the type.
void Fill(AttributeStore& store, const TypeSpec& typeSpec)
{
    store.SetGUID(Key::MajorType, kMediaTypeVideo);
    if (typeSpec.subtype) store.SetGUID(Key::Subtype, *typeSpec.subtype);
    if (typeSpec.frameSize) store.SetUINT64(Key::FrameSize, *typeSpec.frameSize);
    if (typeSpec.frameRate) store.SetUINT64(Key::FrameRate, *typeSpec.frameRate);
    if (typeSpec.defaultStride) store.SetUINT32(Key::DefaultStride, *typeSpec.defaultStride);
}

// The reverse of Fill, except that the major type is not read back.
TypeSpec SpecOf(const AttributeStore& store)
{
    TypeSpec typeSpec;
    if (auto* v = store.find<Guid>(Key::Subtype)) typeSpec.subtype = *v;
    if (auto* v = store.find<std::uint64_t>(Key::FrameSize)) typeSpec.frameSize = *v;
    if (auto* v = store.find<std::uint64_t>(Key::FrameRate)) typeSpec.frameRate = *v;
    if (auto* v = store.find<std::uint32_t>(Key::DefaultStride)) typeSpec.defaultStride = *v;
    return typeSpec;
}

// A request matches a native type when every attribute it sets agrees.
bool Matches(const TypeSpec& request, const TypeSpec& native)
{
    // The subtype is required and must equal the native one, so a native type without a subtype
    // never matches; frame size and rate are compared only when the request sets them, and the
    // default stride never is. Example: a request with a subtype and a frame size but no rate
    // matches the first native type of that subtype and size, whatever its rate.
    if (!request.subtype || request.subtype != native.subtype) return false;
    if (request.frameSize && request.frameSize != native.frameSize) return false;
    if (request.frameRate && request.frameRate != native.frameRate) return false;
    return true;
}

class FakeSource : public MediaSource, Tracked {
public:
    // The initializer must use state_, not the parameter already moved into Tracked; the source
    // records its device index and that device's plugs count at the time it is opened.
    FakeSource(std::shared_ptr<State> state, std::size_t device)
        : Tracked(std::move(state)),
          shared_(std::make_shared<SourceState>(SourceState{device, state_->devices[device].plugs}))
    {
    }
    ~FakeSource() override
    {
        // A source destroyed before Shutdown is counted; setting shutdown afterwards keeps a
        // second count from happening and shows readers and controls sharing this SourceState that
        // the source is gone.
        if (!shared_->shutdown) ++state_->unshutSources;
        shared_->shutdown = true;  // readers of this source stop working
    }
    HResult Shutdown() override
    {
        // The source is marked shut down even when the script makes Shutdown return a failure.
        Outcome o = state_->Enter(Call::SourceShutdown);
        shared_->shutdown = true;
        return o.scripted ? o.code : kOk;
    }
    HResult GetControls(std::unique_ptr<CameraControls>* controls) override
    {
        // The output is cleared before the script runs, so every failing return leaves it empty.
        if (controls == nullptr) return kNullPointer;
        controls->reset();
        Outcome o = state_->Enter(Call::GetControls);
        if (o.scripted) return o.code;
        if (HResult hr = SourceUsable(*state_, *shared_); Failed(hr)) return hr;
        // A device scripted without a controls list offers no controls interface.
        if (!state_->devices[shared_->device].controls) return kNoInterface;
        *controls = MakeFakeControls(state_, shared_);
        return kOk;
    }
    const std::shared_ptr<SourceState>& shared() const { return shared_; }

private:
    std::shared_ptr<SourceState> shared_;
};

class FakeActivate : public FakeStore<Activate> {
public:
    FakeActivate(std::shared_ptr<State> state, std::size_t device)
        : FakeStore<Activate>(std::move(state)), device_(device)
    {
    }
    // Each successful call opens a new source on the same device index; an unplugged device is
    // refused before its scripted open result is looked at.
    HResult ActivateObject(std::unique_ptr<MediaSource>* source) override
    {
        if (source == nullptr) return kNullPointer;
        source->reset();
        Outcome o = state_->Enter(Call::ActivateObject);
        if (o.scripted) return o.code;
        const Device& d = state_->devices[device_];
        if (!d.present) return kDeviceNotConnected;
        if (Failed(d.openResult)) return d.openResult;
        *source = std::make_unique<FakeSource>(state_, device_);
        return kOk;
    }

private:
    std::size_t device_;
};

class FakeBuffer : public MediaBuffer, Tracked {
public:
    FakeBuffer(std::shared_ptr<State> state, SharedBytes bytes)
        : Tracked(std::move(state)), bytes_(std::move(bytes))
    {
    }
    ~FakeBuffer() override
    {
        // A buffer destroyed between Lock and Unlock is counted.
        if (locked_) ++state_->buffersReleasedLocked;
    }
    HResult Lock(std::uint8_t** data, std::uint32_t* maxLength,
                 std::uint32_t* currentLength) override
    {
        if (data == nullptr) return kNullPointer;
        *data = nullptr;
        Outcome o = state_->Enter(Call::Lock);
        // A scripted failure leaves the buffer unlocked; a ReturnNull rule goes on and locks, but
        // hands back a null data pointer with the real lengths.
        if (o.scripted && !o.null) return o.code;
        locked_ = true;
        // The length is narrowed to 32 bits for the two length outputs.
        std::uint32_t size = static_cast<std::uint32_t>(bytes_.size);
        // Readers only read: the bytes may be lent to other samples too.
        if (!o.null) *data = const_cast<std::uint8_t*>(bytes_.data.get());
        if (maxLength != nullptr) *maxLength = size;
        if (currentLength != nullptr) *currentLength = size;
        return kOk;
    }
    HResult Unlock() override
    {
        Outcome o = state_->Enter(Call::Unlock);
        if (o.scripted) return o.code;
        // Unlock without a matching Lock is refused; Lock twice then Unlock once leaves the buffer
        // unlocked.
        if (!locked_) return kInvalidRequest;
        locked_ = false;
        return kOk;
    }

private:
    SharedBytes bytes_;
    bool locked_ = false;
};

class FakeSample : public Sample, Tracked {
public:
    FakeSample(std::shared_ptr<State> state, std::vector<SharedBytes> buffers)
        : Tracked(std::move(state)), buffers_(std::move(buffers))
    {
    }
    // Each call makes a new buffer object sharing the same bytes, so two calls for one index give
    // two independently lockable buffers.
    HResult GetBufferByIndex(std::uint32_t index, std::unique_ptr<MediaBuffer>* buffer) override
    {
        if (buffer == nullptr) return kNullPointer;
        buffer->reset();
        Outcome o = state_->Enter(Call::GetBufferByIndex);
        if (o.scripted) return o.code;
        if (index >= buffers_.size()) return kInvalidArg;
        *buffer = std::make_unique<FakeBuffer>(state_, buffers_[index]);
        return kOk;
    }

private:
    std::vector<SharedBytes> buffers_;
};

class FakeReader : public SourceReader, Tracked {
public:
    FakeReader(std::shared_ptr<State> state, std::shared_ptr<SourceState> source)
        : Tracked(std::move(state)), source_(std::move(source))
    {
        // The current type starts as the device's first native type, or none when it has no native
        // types.
        const Device& d = device();
        if (!d.nativeTypes.empty()) current_ = d.nativeTypes.front();
    }

    HResult GetNativeMediaType(std::uint32_t stream, std::uint32_t index,
                               std::unique_ptr<MediaType>* type) override
    {
        if (type == nullptr) return kNullPointer;
        type->reset();
        Outcome o = state_->Enter(Call::GetNativeMediaType);
        if (o.scripted) return o.code;
        if (HResult hr = Usable(stream); Failed(hr)) return hr;
        const Device& d = device();
        // Indexes past the list report the end of the enumeration.
        if (index >= d.nativeTypes.size()) return kNoMoreTypes;
        *type = MakeType(d.nativeTypes[index]);
        return kOk;
    }

    HResult SetCurrentMediaType(std::uint32_t stream, MediaType* type) override
    {
        Outcome o = state_->Enter(Call::SetCurrentMediaType);
        if (o.scripted) return o.code;
        if (HResult hr = Usable(stream); Failed(hr)) return hr;
        // Only types made by this backend can be read; any other or a null type is refused as
        // kNullPointer.
        AttributeStore* store = StoreOf(type);
        if (store == nullptr) return kNullPointer;
        TypeSpec request = SpecOf(*store);
        const Device& d = device();
        // Native types are tried in list order and the first match becomes current; a failed
        // request leaves the current type unchanged.
        for (const TypeSpec& native : d.nativeTypes) {
            if (Matches(request, native)) {
                current_ = native;
                return kOk;
            }
        }
        // Conversion of the current native type to RGB32 of the same size.
        if (request.subtype == kSubtypeRgb32 && d.acceptsRgb32Output && current_ &&
            request.frameSize && request.frameSize == current_->frameSize) {
            // The conversion keeps the current type's frame size and rate and works only from an
            // already current type, so a caller sets a native type first. The stride is the high
            // 32 bits of the frame size times 4 bytes: a high half of 640 gives 2560.
            TypeSpec converted = *current_;
            converted.subtype = kSubtypeRgb32;
            converted.defaultStride = static_cast<std::uint32_t>(*request.frameSize >> 32) * 4;
            current_ = converted;
            return kOk;
        }
        return kInvalidMediaType;
    }

    HResult GetCurrentMediaType(std::uint32_t stream, std::unique_ptr<MediaType>* type) override
    {
        if (type == nullptr) return kNullPointer;
        type->reset();
        Outcome o = state_->Enter(Call::GetCurrentMediaType);
        if (o.scripted) return o.code;
        if (HResult hr = Usable(stream); Failed(hr)) return hr;
        // Without native types and without a successful SetCurrentMediaType there is no current
        // type to report.
        if (!current_) return kInvalidRequest;
        *type = MakeType(*current_);
        return kOk;
    }

    HResult ReadSample(std::uint32_t stream, std::uint32_t controlFlags,
                       std::uint32_t* actualStream, std::uint32_t* streamFlags,
                       std::int64_t* timestamp, std::unique_ptr<Sample>* sample) override
    {
        std::optional<FrameAlarm::Clock::time_point> nextDue;
        const HResult hr =
            ReadOne(stream, controlFlags, actualStream, streamFlags, timestamp, sample, &nextDue);
        // Told again when the camera's clock has the next frame; a camera
        // without a clock of its own has one at its rate.
        if (alarm_) alarm_->At(nextDue.value_or(FrameAlarm::Clock::now() + CurrentInterval()));
        return hr;
    }

    bool TellFramesReady(std::function<void()> ready) override
    {
        // Any earlier callback is dropped first, so it is gone even when the new one is refused.
        alarm_.reset();
        if (!ready || !state_->framesTold) return false;
        alarm_ = std::make_unique<FrameAlarm>(std::move(ready));
        // The first alarm is set for now, so the caller is told at once and its first read comes
        // straight away.
        alarm_->At(FrameAlarm::Clock::now());
        return true;
    }

private:
    HResult ReadOne(std::uint32_t stream, std::uint32_t /*controlFlags*/,
                    std::uint32_t* actualStream, std::uint32_t* streamFlags,
                    std::int64_t* timestamp, std::unique_ptr<Sample>* sample,
                    std::optional<FrameAlarm::Clock::time_point>* nextDue)
    {
        // streamFlags and sample are required; actualStream and timestamp may be null.
        if (sample == nullptr || streamFlags == nullptr) return kNullPointer;
        sample->reset();
        *streamFlags = 0;
        Outcome o = state_->Enter(Call::ReadSample);
        if (o.scripted && !o.null) return o.code;
        if (HResult hr = Usable(stream); Failed(hr)) return hr;
        if (actualStream != nullptr) *actualStream = 0;
        if (timestamp != nullptr) *timestamp = 0;
        Device& d = device();
        Frame frame;
        if (!d.frames.empty()) {
            frame = std::move(d.frames.front());
            d.frames.pop_front();
            // With repeatFrames the frame goes back to the end of the queue, so a queue of one
            // frame delivers it forever.
            if (d.repeatFrames) {
                // Delivered again and again: a one-buffer frame's bytes are
                // lent to each sample rather than copied for each.
                if (!frame.lent.data && frame.buffers.size() == 1) {
                    // Only a one-buffer frame is turned into lent bytes; frames with several
                    // buffers have their byte vectors copied by push_back on each delivery.
                    frame.lent = Share(std::move(frame.buffers[0]));
                    frame.buffers.clear();
                }
                d.frames.push_back(frame);
            }
        } else if (d.generate && current_) {
            // The generator runs only when the queue is empty and a current type is set.
            frame = d.generate(*current_);
        } else {
            *streamFlags = kStreamFlagStreamTick;
            return kOk;
        }
        *nextDue = frame.nextDue;
        // A failing frame reports nothing else: flags, timestamp and type change are skipped.
        if (Failed(frame.result)) return frame.result;
        *streamFlags = frame.flags;
        if (timestamp != nullptr) *timestamp = frame.captureTime;
        if (frame.newType) {
            // The type change applies even when the frame has no sample, and later reads and the
            // fallback interval use the new type.
            current_ = *frame.newType;
            *streamFlags |= kStreamFlagCurrentMediaTypeChanged;
        }
        if (frame.hasSample && !o.null) {
            ++state_->sampleCount;
            // The sample and its buffers share the bytes: none is copied.
            std::vector<SharedBytes> buffers;
            // Lent bytes take precedence over the buffers list; the counter counts samples
            // actually handed out.
            if (frame.lent.data) {
                buffers.push_back(std::move(frame.lent));
            } else {
                for (std::vector<std::uint8_t>& bytes : frame.buffers)
                    buffers.push_back(Share(std::move(bytes)));
            }
            *sample = std::make_unique<FakeSample>(state_, std::move(buffers));
        }
        // A success code other than kOk in the frame is passed through unchanged.
        return frame.result;
    }

    // Looked up on each use through the source's device index, so script edits to the device apply
    // to this reader at once.
    Device& device() { return state_->devices[source_->device]; }

    FrameAlarm::Clock::duration CurrentInterval() const
    {
        // The rate's high 32 bits are the numerator and its low 32 bits the denominator; with no
        // current type or no rate both are 0.
        const std::uint64_t rate = current_ && current_->frameRate ? *current_->frameRate : 0;
        return capture::FrameInterval(static_cast<std::uint32_t>(rate >> 32),
                                      static_cast<std::uint32_t>(rate & 0xFFFFFFFF));
    }

    HResult Usable(std::uint32_t stream) const
    {
        // The source's own state is checked first, then the stream: only kFirstVideoStream and
        // stream 0 are accepted.
        if (HResult hr = SourceUsable(*state_, *source_); Failed(hr)) return hr;
        if (stream != kFirstVideoStream && stream != 0) return kInvalidArg;
        return kOk;
    }

    std::unique_ptr<MediaType> MakeType(const TypeSpec& typeSpec)
    {
        // Types given out go through the script like any other store.
        auto type = std::make_unique<FakeMediaType>(state_);
        Fill(type->store(), typeSpec);
        return type;
    }

    std::shared_ptr<SourceState> source_;
    std::optional<TypeSpec> current_;
    std::unique_ptr<FrameAlarm> alarm_;  // last: its thread ends before the rest goes
};

}  // namespace

SharedBytes Share(std::vector<std::uint8_t> bytes)
{
    // The vector becomes const and never resizes, so data() stays valid for as long as any copy of
    // the view lives.
    auto owner = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    const std::uint8_t* data = owner->data();
    // The aliasing constructor points at the bytes while owning the vector, so copies share one
    // allocation.
    return SharedBytes{std::shared_ptr<const std::uint8_t>(owner, data), owner->size()};
}

TypeSpec VideoType(const Guid& subtype, std::uint32_t width, std::uint32_t height,
                   std::uint32_t fpsNumerator, std::uint32_t fpsDenominator)
{
    // The default stride is left absent, so a type from here matches any stride.
    return TypeSpec{subtype, PackPair(width, height), PackPair(fpsNumerator, fpsDenominator),
                    std::nullopt};
}

const char* CallName(Call call)
{
    switch (call) {
    case Call::InitializeCom: return "InitializeCom";
    case Call::Startup: return "Startup";
    case Call::Shutdown: return "Shutdown";
    case Call::CreateAttributes: return "CreateAttributes";
    case Call::SetGUID: return "SetGUID";
    case Call::SetString: return "SetString";
    case Call::SetUINT32: return "SetUINT32";
    case Call::SetUINT64: return "SetUINT64";
    case Call::GetGUID: return "GetGUID";
    case Call::GetUINT32: return "GetUINT32";
    case Call::GetUINT64: return "GetUINT64";
    case Call::GetString: return "GetString";
    case Call::EnumDeviceSources: return "EnumDeviceSources";
    case Call::ActivateObject: return "ActivateObject";
    case Call::CreateDeviceSource: return "CreateDeviceSource";
    case Call::SourceShutdown: return "SourceShutdown";
    case Call::CreateSourceReader: return "CreateSourceReader";
    case Call::CreateMediaType: return "CreateMediaType";
    case Call::GetNativeMediaType: return "GetNativeMediaType";
    case Call::SetCurrentMediaType: return "SetCurrentMediaType";
    case Call::GetCurrentMediaType: return "GetCurrentMediaType";
    case Call::ReadSample: return "ReadSample";
    case Call::GetBufferByIndex: return "GetBufferByIndex";
    case Call::Lock: return "Lock";
    case Call::Unlock: return "Unlock";
    case Call::Sleep: return "Sleep";
    case Call::GetControls: return "GetControls";
    case Call::ListControls: return "ListControls";
    case Call::GetControl: return "GetControl";
    case Call::SetControl: return "SetControl";
    case Call::ReadStates: return "ReadStates";
    }
    // Reached only for a value outside the enumeration.
    return "?";
}

FakeBackend::FakeBackend() : state_(std::make_shared<State>()) {}
FakeBackend::~FakeBackend() = default;

Device& FakeBackend::AddDevice(Device device)
{
    state_->devices.push_back(std::move(device));
    return state_->devices.back();
}

Device& FakeBackend::device(std::size_t index)
{
    // at() throws for an index past the end.
    return state_->devices.at(index);
}

void FakeBackend::SetDescription(HResult code, std::u16string text)
{
    // A second description for the same code replaces the first.
    state_->descriptions[code] = std::move(text);
}

void FakeBackend::Unplug(std::size_t index)
{
    Device& d = state_->devices.at(index);
    d.present = false;
    // Sources created before the unplug keep the plugs count they recorded, which from now on
    // differs from the device's; Plug does not reset it.
    ++d.plugs;
}

void FakeBackend::Plug(std::size_t index)
{
    state_->devices.at(index).present = true;
}

void FakeBackend::Fail(Call call, HResult code, int times, int skip)
{
    // The rule's fields are call, code, skip, times and the null flag.
    state_->rules.push_back(Rule{call, code, skip, times, false});
}

void FakeBackend::ReturnNull(Call call, int times, int skip)
{
    // A ReturnNull rule carries kOk as its code and sets the null flag.
    state_->rules.push_back(Rule{call, kOk, skip, times, true});
}

const std::vector<Call>& FakeBackend::calls() const
{
    return state_->log;
}

int FakeBackend::CallCount(Call call) const
{
    int count = 0;
    // Counts only the entries the log holds, so calls made while logging is off or before
    // ClearCalls are not seen.
    for (Call c : state_->log) count += c == call;
    return count;
}

void FakeBackend::ClearCalls()
{
    state_->log.clear();
}
void FakeBackend::SetCallLogging(bool enabled)
{
    state_->logging = enabled;
}
void FakeBackend::SetFramesTold(bool told)
{
    state_->framesTold = told;
}
const std::vector<std::uint32_t>& FakeBackend::sleeps() const
{
    return state_->sleeps;
}

const std::vector<std::optional<std::map<Key, std::uint32_t>>>& FakeBackend::readerConfigs() const
{
    return state_->readerConfigs;
}

int FakeBackend::LiveObjects() const
{
    return state_->live;
}
int FakeBackend::SourcesReleasedWithoutShutdown() const
{
    return state_->unshutSources;
}
int FakeBackend::BuffersReleasedLocked() const
{
    return state_->buffersReleasedLocked;
}

HResult FakeBackend::InitializeCom()
{
    // These three calls do no work of their own; only the script decides their result.
    Outcome o = state_->Enter(Call::InitializeCom);
    return o.scripted ? o.code : kOk;
}

HResult FakeBackend::Startup()
{
    Outcome o = state_->Enter(Call::Startup);
    return o.scripted ? o.code : kOk;
}

HResult FakeBackend::Shutdown()
{
    Outcome o = state_->Enter(Call::Shutdown);
    return o.scripted ? o.code : kOk;
}

// The initial size is ignored.
HResult FakeBackend::CreateAttributes(std::uint32_t /*initialSize*/,
                                      std::unique_ptr<Attributes>* store)
{
    if (store == nullptr) return kNullPointer;
    store->reset();
    Outcome o = state_->Enter(Call::CreateAttributes);
    if (o.scripted) return o.code;
    *store = std::make_unique<FakeAttributes>(state_);
    return kOk;
}

HResult FakeBackend::EnumDeviceSources(Attributes* config,
                                       std::vector<std::unique_ptr<Activate>>* devices)
{
    // The list is cleared before the script runs, so any scripted return leaves it empty.
    if (devices == nullptr) return kNullPointer;
    devices->clear();
    Outcome o = state_->Enter(Call::EnumDeviceSources);
    if (o.scripted) return o.code;
    AttributeStore* store = StoreOf(config);
    if (store == nullptr) return kNullPointer;
    const Guid* type = store->find<Guid>(Key::SourceType);
    // The config must name video capture as its source type; a missing or other type is
    // kInvalidArg.
    if (type == nullptr || *type != kSourceTypeVideoCapture) return kInvalidArg;
    for (std::size_t i = 0; i < state_->devices.size(); ++i) {
        const Device& d = state_->devices[i];
        // Unplugged devices are left out, but each activate keeps its device's index in the
        // script, not its position in the returned list.
        if (!d.present) continue;
        auto activate = std::make_unique<FakeActivate>(state_, i);
        // These strings go straight to the inner store, so they use no rules; a device without a
        // name has no friendly name attribute at all.
        if (d.name) activate->store().SetString(Key::FriendlyName, *d.name);
        if (d.link) activate->store().SetString(Key::SymbolicLink, *d.link);
        if (d.busInfo) activate->store().SetString(Key::BusInfo, *d.busInfo);
        devices->push_back(std::move(activate));
    }
    return kOk;
}

HResult FakeBackend::CreateDeviceSource(Attributes* config, std::unique_ptr<MediaSource>* source)
{
    if (source == nullptr) return kNullPointer;
    source->reset();
    Outcome o = state_->Enter(Call::CreateDeviceSource);
    if (o.scripted) return o.code;
    AttributeStore* store = StoreOf(config);
    if (store == nullptr) return kNullPointer;
    const Guid* type = store->find<Guid>(Key::SourceType);
    const std::u16string* link = store->find<std::u16string>(Key::SymbolicLink);
    // Both the video capture source type and a symbolic link are required.
    if (type == nullptr || *type != kSourceTypeVideoCapture || link == nullptr) return kInvalidArg;
    for (std::size_t i = 0; i < state_->devices.size(); ++i) {
        const Device& d = state_->devices[i];
        // The first present device whose link equals the requested one is opened; a device without
        // a link never matches.
        if (!d.present || d.link != *link) continue;
        if (Failed(d.openResult)) return d.openResult;
        *source = std::make_unique<FakeSource>(state_, i);
        return kOk;
    }
    // No present device with that link.
    return kFileNotFound;
}

HResult FakeBackend::CreateSourceReader(MediaSource* source, Attributes* config,
                                        std::unique_ptr<SourceReader>* reader)
{
    if (reader == nullptr) return kNullPointer;
    reader->reset();
    Outcome o = state_->Enter(Call::CreateSourceReader);
    // The config's 32-bit values are recorded before the scripted outcome is applied, so a failed
    // call still shows what it was given; values of other types are left out, and a null or
    // foreign config records an empty entry.
    std::optional<std::map<Key, std::uint32_t>> given;
    if (AttributeStore* store = StoreOf(config)) {
        given.emplace();
        for (const auto& [key, value] : store->values()) {
            if (auto* v = std::get_if<std::uint32_t>(&value)) (*given)[key] = *v;
        }
    }
    state_->readerConfigs.push_back(given);
    if (o.scripted) return o.code;
    // Only sources made by this backend can be read; a shut-down source is refused here, and a
    // reader on a source shut down later shares its SourceState.
    auto* fakeSource = dynamic_cast<FakeSource*>(source);
    if (fakeSource == nullptr) return kNullPointer;
    if (fakeSource->shared()->shutdown) return kShutdown;
    *reader = std::make_unique<FakeReader>(state_, fakeSource->shared());
    return kOk;
}

HResult FakeBackend::CreateMediaType(std::unique_ptr<MediaType>* type)
{
    if (type == nullptr) return kNullPointer;
    type->reset();
    Outcome o = state_->Enter(Call::CreateMediaType);
    if (o.scripted) return o.code;
    *type = std::make_unique<FakeMediaType>(state_);
    return kOk;
}

std::u16string FakeBackend::DescribeResult(HResult code)
{
    auto it = state_->descriptions.find(code);
    // Codes without a description give an empty string.
    return it == state_->descriptions.end() ? std::u16string() : it->second;
}

void FakeBackend::Sleep(std::uint32_t milliseconds)
{
    // Nothing sleeps: the wait is only recorded, and the script's outcome is ignored because Sleep
    // returns nothing.
    state_->Enter(Call::Sleep);
    state_->sleeps.push_back(milliseconds);
}

}  // namespace capture::fake
