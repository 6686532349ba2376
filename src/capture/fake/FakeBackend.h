// A scripted capture backend for tests: devices with names, links and native
// types, frames to deliver, any call made to fail (or to succeed without its
// object) once, several times or always, a call log, and counters that show
// leaked objects, sources released without Shutdown and buffers released while
// locked.
#pragma once

#include "capture/Capture.h"

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace capture::fake {

enum class Call {
    InitializeCom,
    Startup,
    Shutdown,
    CreateAttributes,
    SetGUID,
    SetString,
    SetUINT32,
    SetUINT64,
    GetGUID,
    GetUINT32,
    GetUINT64,
    GetString,
    EnumDeviceSources,
    ActivateObject,
    CreateDeviceSource,
    SourceShutdown,
    CreateSourceReader,
    CreateMediaType,
    GetNativeMediaType,
    SetCurrentMediaType,
    GetCurrentMediaType,
    ReadSample,
    GetBufferByIndex,
    Lock,
    Unlock,
    Sleep,
    GetControls,
    ListControls,
    GetControl,
    SetControl,
    ReadStates,
};

const char* CallName(Call call);

// The attributes of one media type; a field left empty is absent from the type.
struct TypeSpec {
    std::optional<Guid> subtype;
    std::optional<std::uint64_t> frameSize;
    std::optional<std::uint64_t> frameRate;
    std::optional<std::uint32_t> defaultStride;
};

TypeSpec VideoType(const Guid& subtype, std::uint32_t width, std::uint32_t height,
                   std::uint32_t fpsNumerator = 30, std::uint32_t fpsDenominator = 1);

// A control for a device's script, at its default value.
ControlInfo MakeControl(std::uint32_t id, std::u16string name, ControlKind kind, ControlGroup group,
                        std::int64_t minimum, std::int64_t maximum, std::int64_t defaultValue);

// Bytes that samples and their buffers share rather than copy: a view that
// stays valid while any of them holds it. data shares its owner (a picture,
// a mapped file) and points into it, so a view costs no allocation.
struct SharedBytes {
    std::shared_ptr<const std::uint8_t> data;
    std::size_t size = 0;
};

// A buffer handed over, shared from now on.
SharedBytes Share(std::vector<std::uint8_t> bytes);

// One answer of ReadSample.
struct Frame {
    HResult result = kOk;     // a failure delivers nothing else
    std::uint32_t flags = 0;  // stream flags reported with the sample
    bool hasSample = true;
    std::vector<std::vector<std::uint8_t>> buffers;
    std::optional<TypeSpec> newType;  // becomes the current type; adds the changed flag
    // Instead of buffers: the sample's one buffer, lent rather than handed
    // over (a demo camera's prepared picture, shown again and again).
    SharedBytes lent;
    // When it was captured, reported as the read's timestamp: 100 ns units on
    // std::chrono::steady_clock (capture::CaptureClockTime); 0: none.
    std::int64_t captureTime = 0;
    // When the camera's clock has its next frame, for a reader that tells
    // when frames are ready; none: at the current type's rate from now.
    std::optional<std::chrono::steady_clock::time_point> nextDue;
};

struct Device {
    std::optional<std::u16string> name;  // absent: reading it fails
    std::optional<std::u16string> link;
    std::optional<std::u16string> busInfo;  // absent: the device has none
    std::vector<TypeSpec> nativeTypes;
    HResult openResult = kOk;  // what activating or creating its source returns
    bool acceptsRgb32Output = true;
    std::deque<Frame> frames;   // none left: the generator's frame, or a stream tick
    bool repeatFrames = false;  // a delivered frame goes back to the end of the queue
    // Makes a frame of the reader's current type when the queue is empty.
    std::function<Frame(const TypeSpec& current)> generate;
    // Its own settings; absent: the source offers no controls (kNoInterface).
    // A set is checked against the control (known, writable, in range, a menu
    // entry), stored, then handed to onSetControl, which may change other
    // controls (an auto switch greying its value), change or restore the
    // stored value, and return the device's refusal.
    std::optional<std::vector<ControlInfo>> controls;
    std::function<HResult(std::vector<ControlInfo>& controls, std::uint32_t id, std::int64_t value)>
        onSetControl;
    // How long one control's transfer takes, as on a USB webcam: every control
    // call waits that long for each control it reads or sets (a listing: two
    // per control, its description and its value).
    std::chrono::microseconds controlTransfer{0};
    // Unplugged (FakeBackend::Unplug): not listed, not opened, and every
    // reader opened before fails with kDeviceNotConnected, also after Plug.
    bool present = true;
    int plugs = 0;
};

class FakeBackend : public Backend {
public:
    FakeBackend();
    ~FakeBackend() override;
    FakeBackend(const FakeBackend&) = delete;
    FakeBackend& operator=(const FakeBackend&) = delete;

    // Script.
    Device& AddDevice(Device device);
    Device& device(std::size_t index);
    void SetDescription(HResult code, std::u16string text);
    // The device goes away; its readers fail from now on. Plug brings it back
    // as a new device under the same entry, to be opened afresh.
    void Unplug(std::size_t index);
    void Plug(std::size_t index);
    // The call returns code instead of doing its work: after `skip` calls, for
    // `times` calls (a negative count: every call from then on).
    void Fail(Call call, HResult code, int times = 1, int skip = 0);
    void FailAlways(Call call, HResult code) { Fail(call, code, -1); }
    // The call succeeds but gives no object (no store, source, reader, type,
    // sample, buffer or data pointer; an enumeration gives no devices).
    void ReturnNull(Call call, int times = 1, int skip = 0);

    // Observe.
    const std::vector<Call>& calls() const;
    int CallCount(Call call) const;
    void ClearCalls();
    // A long-running user (the demo program) keeps no log.
    void SetCallLogging(bool enabled);
    // Readers opened from now on tell when their frames are ready (on by
    // default), or cannot, so that they are read only when the test says.
    void SetFramesTold(bool told);
    const std::vector<std::uint32_t>& sleeps() const;
    // Attributes given to each CreateSourceReader call; empty for a null store.
    const std::vector<std::optional<std::map<Key, std::uint32_t>>>& readerConfigs() const;
    int LiveObjects() const;
    int SourcesReleasedWithoutShutdown() const;
    int BuffersReleasedLocked() const;

    // Backend.
    HResult InitializeCom() override;
    HResult Startup() override;
    HResult Shutdown() override;
    HResult CreateAttributes(std::uint32_t initialSize,
                             std::unique_ptr<Attributes>* store) override;
    HResult EnumDeviceSources(Attributes* config,
                              std::vector<std::unique_ptr<Activate>>* devices) override;
    HResult CreateDeviceSource(Attributes* config, std::unique_ptr<MediaSource>* source) override;
    HResult CreateSourceReader(MediaSource* source, Attributes* config,
                               std::unique_ptr<SourceReader>* reader) override;
    HResult CreateMediaType(std::unique_ptr<MediaType>* type) override;
    std::u16string DescribeResult(HResult code) override;
    void Sleep(std::uint32_t milliseconds) override;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace capture::fake
