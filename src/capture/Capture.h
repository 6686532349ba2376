// The capture layer: the calls the camera code makes to the platform's capture
// stack, in the program's own types. Each operation is one platform call with
// one result code, so that every failure the camera code handles can be caused
// by making one call fail. Backends: Media Foundation (Windows), V4L2 (Linux)
// and a scripted fake for tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace capture {

#ifdef _WIN32
inline constexpr bool kPlatformIsWindows = true;
#else
inline constexpr bool kPlatformIsWindows = false;
#endif

// Result codes carry the Windows HRESULT values; a negative code is a failure.
using HResult = std::int32_t;

constexpr HResult MakeHResult(std::uint32_t bits)
{
    return static_cast<HResult>(bits);
}
constexpr bool Failed(HResult code)
{
    return code < 0;
}
constexpr bool Succeeded(HResult code)
{
    return code >= 0;
}

inline constexpr HResult kOk = 0;
inline constexpr HResult kNotImplemented = MakeHResult(0x80004001);
inline constexpr HResult kNoInterface = MakeHResult(0x80004002);
inline constexpr HResult kNullPointer = MakeHResult(0x80004003);
inline constexpr HResult kFail = MakeHResult(0x80004005);
inline constexpr HResult kChangedMode = MakeHResult(0x80010106);  // RPC_E_CHANGED_MODE
inline constexpr HResult kFileNotFound = MakeHResult(0x80070002);
inline constexpr HResult kAccessDenied = MakeHResult(0x80070005);
inline constexpr HResult kOutOfMemory = MakeHResult(0x8007000E);
inline constexpr HResult kGenFailure = MakeHResult(0x8007001F);
inline constexpr HResult kInvalidArg = MakeHResult(0x80070057);
inline constexpr HResult kDiskFull = MakeHResult(0x80070070);  // ENOSPC: no USB bandwidth left
inline constexpr HResult kInsufficientBuffer = MakeHResult(0x8007007A);
inline constexpr HResult kDamagedFrames = MakeHResult(0x80070017);  // ERROR_CRC: data damaged
inline constexpr HResult kBusy = MakeHResult(0x800700AA);
inline constexpr HResult kDeviceNotConnected = MakeHResult(0x8007048F);
inline constexpr HResult kTimeout = MakeHResult(0x800705B4);
inline constexpr HResult kServiceNotActive = MakeHResult(0x80070426);  // no media server answers
inline constexpr HResult kPending = MakeHResult(0x8000000A);  // the answer has not come yet
inline constexpr HResult kInvalidRequest = MakeHResult(0xC00D36B2);
inline constexpr HResult kInvalidMediaType = MakeHResult(0xC00D36B4);
inline constexpr HResult kNoMoreTypes = MakeHResult(0xC00D36B9);
inline constexpr HResult kAttributeNotFound = MakeHResult(0xC00D36E6);
inline constexpr HResult kInvalidType = MakeHResult(0xC00D36BD);
inline constexpr HResult kHwMftFailedStartStreaming = MakeHResult(0xC00D3704);
inline constexpr HResult kShutdown = MakeHResult(0xC00D3E85);
inline constexpr HResult kVideoDeviceInvalidated = MakeHResult(0xC00D3EA2);

// Codes after which the device is gone (unplugged, or its source shut down
// under the reader) rather than having failed one read.
constexpr bool IsDeviceGone(HResult code)
{
    return code == kDeviceNotConnected || code == kVideoDeviceInvalidated || code == kShutdown;
}

// A 16-byte identifier laid out like the Windows GUID.
struct Guid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::uint8_t data4[8] = {};

    friend constexpr bool operator==(const Guid&, const Guid&) = default;
};

constexpr std::uint32_t Fourcc(char a, char b, char c, char d)
{
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(a)) |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(b)) << 8 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(c)) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(d)) << 24;
}

// Video subtypes are a FOURCC (or a Direct3D format number) in front of a fixed tail.
constexpr Guid FourccSubtype(std::uint32_t code)
{
    return Guid{code, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

inline constexpr Guid kGuidNull{};
inline constexpr Guid kMediaTypeVideo = FourccSubtype(Fourcc('v', 'i', 'd', 's'));
inline constexpr Guid kSourceTypeVideoCapture{
    0x8AC3587A, 0x4AE7, 0x42D8, {0x99, 0xE0, 0x0A, 0x60, 0x13, 0xEE, 0xF9, 0x0F}};

inline constexpr Guid kSubtypeRgb32 = FourccSubtype(22);   // B, G, R, unused
inline constexpr Guid kSubtypeArgb32 = FourccSubtype(21);  // B, G, R, A
inline constexpr Guid kSubtypeRgb24 = FourccSubtype(20);   // B, G, R
inline constexpr Guid kSubtypeNv12 = FourccSubtype(Fourcc('N', 'V', '1', '2'));
inline constexpr Guid kSubtypeYuy2 = FourccSubtype(Fourcc('Y', 'U', 'Y', '2'));
inline constexpr Guid kSubtypeUyvy = FourccSubtype(Fourcc('U', 'Y', 'V', 'Y'));
inline constexpr Guid kSubtypeYv12 = FourccSubtype(Fourcc('Y', 'V', '1', '2'));
inline constexpr Guid kSubtypeMjpg = FourccSubtype(Fourcc('M', 'J', 'P', 'G'));
inline constexpr Guid kSubtypeH264 = FourccSubtype(Fourcc('H', '2', '6', '4'));

// Stream index and reader flags.
inline constexpr std::uint32_t kFirstVideoStream = 0xFFFFFFFC;
inline constexpr std::uint32_t kStreamFlagEndOfStream = 0x2;
inline constexpr std::uint32_t kStreamFlagCurrentMediaTypeChanged = 0x20;
inline constexpr std::uint32_t kStreamFlagStreamTick = 0x100;

// Attribute keys the camera code reads or writes. The Media Foundation backend
// maps each one to its attribute GUID.
enum class Key {
    SourceType,                     // Guid: which kind of devices to list or open
    FriendlyName,                   // text: the device's display name
    SymbolicLink,                   // text: the device's unique link
    BusInfo,                        // text: where the device is attached; absent when unknown
    EnableAdvancedVideoProcessing,  // UINT32 on a reader configuration
    DisableConverters,              // UINT32 on a reader configuration
    MajorType,                      // Guid on a media type
    Subtype,                        // Guid on a media type
    FrameSize,                      // UINT64: width in the high, height in the low 32 bits
    FrameRate,                      // UINT64: numerator high, denominator low
    DefaultStride,                  // UINT32 holding a signed stride in bytes
};

constexpr std::uint64_t PackPair(std::uint32_t high, std::uint32_t low)
{
    return static_cast<std::uint64_t>(high) << 32 | low;
}

// An attribute store (a configuration, an activation object or a media type).
class Attributes {
public:
    virtual ~Attributes() = default;
    virtual HResult SetGUID(Key key, const Guid& value) = 0;
    virtual HResult SetString(Key key, std::u16string_view value) = 0;
    virtual HResult SetUINT32(Key key, std::uint32_t value) = 0;
    virtual HResult SetUINT64(Key key, std::uint64_t value) = 0;
    virtual HResult GetGUID(Key key, Guid* value) = 0;
    virtual HResult GetUINT32(Key key, std::uint32_t* value) = 0;
    virtual HResult GetUINT64(Key key, std::uint64_t* value) = 0;
    // Copies the text and a terminating NUL into buffer; fails with
    // kInsufficientBuffer when capacity cannot hold both. length (optional)
    // receives the text's length without the NUL.
    virtual HResult GetString(Key key, char16_t* buffer, std::uint32_t capacity,
                              std::uint32_t* length) = 0;
};

class MediaType : public Attributes {};

// The device's own settings (brightness, exposure, focus, ...).
enum class ControlKind {
    Integer,      // minimum..maximum in steps of step
    Boolean,      // 0 or 1
    Menu,         // one of menu, by value, shown by label
    IntegerMenu,  // one of menu, by value, shown as the number it stands for
    Button,       // an action: any set performs it; it has no value
};

enum class ControlGroup {
    Picture,  // how the picture is processed: brightness, contrast, gain, white balance, ...
    Camera,   // the optics and the sensor: exposure, focus, zoom, pan, tilt, ...
};

struct MenuEntry {
    std::int64_t value = 0;  // what the control is set to
    std::u16string label;

    friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
};

struct ControlInfo {
    std::uint32_t id = 0;  // the backend's own number for the control
    std::u16string name;
    ControlKind kind = ControlKind::Integer;
    ControlGroup group = ControlGroup::Picture;
    std::int64_t minimum = 0;
    std::int64_t maximum = 0;
    std::int64_t step = 1;
    std::int64_t defaultValue = 0;
    std::int64_t value = 0;       // as the device reports it now; 0 for a button
    std::vector<MenuEntry> menu;  // menus only, in the device's order
    bool readOnly = false;        // the device reports but takes no value
    bool inactive = false;        // right now, because of another control (auto exposure, ...)

    friend bool operator==(const ControlInfo&, const ControlInfo&) = default;
};

// What a change of one control may change in the others: its value and
// whether it can be set now.
struct ControlState {
    std::uint32_t id = 0;
    std::int64_t value = 0;
    bool readOnly = false;
    bool inactive = false;

    friend bool operator==(const ControlState&, const ControlState&) = default;
};

// The controls of one open device. It stays usable after its source is shut
// down: every call then fails (kShutdown, or the device's own error).
class CameraControls {
public:
    virtual ~CameraControls() = default;
    // Every control the program can show, with its current value and state, in
    // the device's order; controls of other kinds are left out.
    virtual HResult ListControls(std::vector<ControlInfo>* controls) = 0;
    // The state now of the listed controls ids, in their order, without
    // describing them again (names, ranges and menus stay as listed); a
    // control that cannot be read now is left out. Backends whose listing is
    // costly (a USB transfer per query) read less than this whole listing.
    virtual HResult ReadStates(const std::vector<std::uint32_t>& ids,
                               std::vector<ControlState>* states)
    {
        if (states == nullptr) return kNullPointer;
        states->clear();
        std::vector<ControlInfo> listed;
        if (const HResult hr = ListControls(&listed); Failed(hr)) return hr;
        for (const std::uint32_t id : ids) {
            for (const ControlInfo& control : listed) {
                if (control.id != id) continue;
                states->push_back({id, control.value, control.readOnly, control.inactive});
                break;
            }
        }
        return kOk;
    }
    virtual HResult GetControl(std::uint32_t id, std::int64_t* value) = 0;
    // The device may keep another value than asked for; read it back to show it.
    virtual HResult SetControl(std::uint32_t id, std::int64_t value) = 0;
};

class MediaSource {
public:
    virtual ~MediaSource() = default;
    virtual HResult Shutdown() = 0;
    // kNoInterface (and no object) when the device offers no controls.
    virtual HResult GetControls(std::unique_ptr<CameraControls>* controls)
    {
        if (controls) controls->reset();
        return kNoInterface;
    }
};

// A device found by enumeration, not yet opened.
class Activate : public Attributes {
public:
    virtual HResult ActivateObject(std::unique_ptr<MediaSource>* source) = 0;
};

class MediaBuffer {
public:
    virtual ~MediaBuffer() = default;
    virtual HResult Lock(std::uint8_t** data, std::uint32_t* maxLength,
                         std::uint32_t* currentLength) = 0;
    virtual HResult Unlock() = 0;
};

class Sample {
public:
    virtual ~Sample() = default;
    virtual HResult GetBufferByIndex(std::uint32_t index, std::unique_ptr<MediaBuffer>* buffer) = 0;
};

// A time on the steady clock (CLOCK_MONOTONIC on Linux) in the 100 ns units
// of a sample's capture time.
inline std::int64_t CaptureClockTime(std::chrono::steady_clock::time_point time)
{
    using HundredNanoseconds = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
    return std::chrono::duration_cast<HundredNanoseconds>(time.time_since_epoch()).count();
}

// A frame's capture time from a time stamp its producer gave (100 ns units),
// which may be on another clock: kept when it can be on the steady clock (no
// later than the frame arrived, at most a second before), otherwise (a
// stream-relative or wall-clock stamp, or none) the frame's arrival.
inline std::int64_t SteadyCaptureTime(std::int64_t stamp, std::int64_t arrived)
{
    constexpr std::int64_t kSecond = 10'000'000;
    return stamp <= arrived && stamp >= arrived - kSecond ? stamp : arrived;
}

// The synchronous reader of one media source.
class SourceReader {
public:
    virtual ~SourceReader() = default;
    // Fails with kNoMoreTypes past the last native type.
    virtual HResult GetNativeMediaType(std::uint32_t stream, std::uint32_t index,
                                       std::unique_ptr<MediaType>* type) = 0;
    virtual HResult SetCurrentMediaType(std::uint32_t stream, MediaType* type) = 0;
    virtual HResult GetCurrentMediaType(std::uint32_t stream, std::unique_ptr<MediaType>* type) = 0;
    // Blocks until a sample, a stream event or an error; the sample may be null.
    // timestamp: when the frame was captured, in 100 ns units, on the steady
    // clock (CaptureClockTime) on Linux and in the scripted backends, 0 when
    // they know none; relative to the stream's start on Media Foundation.
    virtual HResult ReadSample(std::uint32_t stream, std::uint32_t controlFlags,
                               std::uint32_t* actualStream, std::uint32_t* streamFlags,
                               std::int64_t* timestamp, std::unique_ptr<Sample>* sample) = 0;
    // Asks to be told when a new frame may be ready to read, so that nobody
    // polls: ready is called on any thread, returns at once, and may be called
    // again for the same frame; it is not called after the reader is gone.
    // False when the reader cannot tell: it is then read at its frame rate.
    virtual bool TellFramesReady(std::function<void()> /*ready*/) { return false; }
};

// The process-wide entry points of one capture stack.
class Backend {
public:
    virtual ~Backend() = default;
    // Joins the thread to the component runtime (multithreaded apartment asked
    // for); kChangedMode when the thread already has another apartment.
    virtual HResult InitializeCom() = 0;
    virtual HResult Startup() = 0;
    virtual HResult Shutdown() = 0;
    virtual HResult CreateAttributes(std::uint32_t initialSize,
                                     std::unique_ptr<Attributes>* store) = 0;
    // Lists the devices of the source type set on config.
    virtual HResult EnumDeviceSources(Attributes* config,
                                      std::vector<std::unique_ptr<Activate>>* devices) = 0;
    // Opens the device whose source type and symbolic link are set on config.
    virtual HResult CreateDeviceSource(Attributes* config,
                                       std::unique_ptr<MediaSource>* source) = 0;
    // config may be null.
    virtual HResult CreateSourceReader(MediaSource* source, Attributes* config,
                                       std::unique_ptr<SourceReader>* reader) = 0;
    virtual HResult CreateMediaType(std::unique_ptr<MediaType>* type) = 0;
    // The system's own description of a result code, untrimmed; empty when it has none.
    virtual std::u16string DescribeResult(HResult code) = 0;
    virtual void Sleep(std::uint32_t milliseconds) = 0;
};

// Holds a media buffer locked for as long as it lives.
class BufferLock {
public:
    explicit BufferLock(MediaBuffer& buffer) : buffer_(buffer)
    {
        result_ = buffer_.Lock(&data_, nullptr, &length_);
        locked_ = Succeeded(result_);
    }
    ~BufferLock()
    {
        if (locked_) buffer_.Unlock();
    }
    BufferLock(const BufferLock&) = delete;
    BufferLock& operator=(const BufferLock&) = delete;

    bool locked() const { return locked_; }
    HResult result() const { return result_; }
    const std::uint8_t* data() const { return data_; }
    std::uint32_t length() const { return length_; }

private:
    MediaBuffer& buffer_;
    std::uint8_t* data_ = nullptr;
    std::uint32_t length_ = 0;
    HResult result_ = kOk;
    bool locked_ = false;
};

// The backend this build talks to; defined by the backend linked into the program.
Backend& PlatformBackend();

// The one owner of a media source: the source is shut down before it is released.
class SourceHandle {
public:
    SourceHandle() = default;
    explicit SourceHandle(std::unique_ptr<MediaSource> source) : source_(std::move(source)) {}
    SourceHandle(SourceHandle&& other) noexcept = default;
    SourceHandle& operator=(SourceHandle&& other) noexcept
    {
        if (this != &other) {
            reset();
            source_ = std::move(other.source_);
        }
        return *this;
    }
    SourceHandle(const SourceHandle&) = delete;
    SourceHandle& operator=(const SourceHandle&) = delete;
    ~SourceHandle() { reset(); }

    void reset()
    {
        if (source_) {
            source_->Shutdown();
            source_.reset();
        }
    }
    MediaSource* get() const { return source_.get(); }
    explicit operator bool() const { return source_ != nullptr; }

private:
    std::unique_ptr<MediaSource> source_;
};

}  // namespace capture
