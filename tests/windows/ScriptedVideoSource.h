// A live video source of our own for the system's source reader: one stream
// with one RGB32 type, and a frame for each sample request whose pixels all
// carry the frame's number. The test decides how many requests are answered,
// so that it knows when nothing can have come. Both objects free themselves
// when their last reference goes; the log they share outlives them and tells
// the test what they saw, how many of them and their samples are still alive.
#pragma once

#include "windows/ComPtr.h"

#include <windows.h>
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <ostream>
#include <utility>

inline constexpr UINT32 kScriptedWidth = 64;
inline constexpr UINT32 kScriptedHeight = 48;
inline constexpr UINT32 kScriptedFrameBytes = kScriptedWidth * kScriptedHeight * 4;
inline constexpr LONGLONG kScriptedFrameDuration = 333'333;  // 30 frames a second, 100 ns units

class ScriptedVideoLog {
public:
    struct Counts {
        int liveObjects = 0;    // the source and its stream
        int liveSamples = 0;    // samples made and not yet freed
        unsigned requests = 0;  // RequestSample calls taken while running or paused
        unsigned frames = 0;    // samples sent
        unsigned starts = 0;
        unsigned stops = 0;
        unsigned pauses = 0;
        unsigned shutdowns = 0;     // effective ones (a second one fails)
        unsigned refusedCalls = 0;  // calls answered with MF_E_SHUTDOWN

        friend std::ostream& operator<<(std::ostream& out, const Counts& c)
        {
            return out << "objects " << c.liveObjects << ", samples " << c.liveSamples
                       << ", requests " << c.requests << ", frames " << c.frames << ", starts "
                       << c.starts << ", stops " << c.stops << ", pauses " << c.pauses
                       << ", shutdowns " << c.shutdowns << ", refused " << c.refusedCalls;
        }
    };

    template <class Change>
    void Note(Change change)
    {
        {
            const std::lock_guard lock(mutex_);
            change(counts_);
        }
        changed_.notify_all();
    }

    Counts Now() const
    {
        const std::lock_guard lock(mutex_);
        return counts_;
    }

    // True once done(counts) holds; false when the deadline passes first.
    template <class Done>
    bool WaitUntil(Done done, std::chrono::seconds deadline = std::chrono::seconds(60))
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, deadline, [&] { return done(counts_); });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Counts counts_;
};

namespace scripted_video {

// Our own attribute key under which each sample carries a tracker, so that the
// log sees the sample freed whoever frees it.
inline constexpr GUID kTrackerKey = {
    0x5d1f0c3a, 0x7b42, 0x4e21, {0x9a, 0x61, 0x3c, 0x0e, 0x8d, 0x51, 0xb7, 0x24}};

class SampleTracker final : public IUnknown {
public:
    explicit SampleTracker(std::shared_ptr<ScriptedVideoLog> log) : log_(std::move(log))
    {
        log_->Note([](auto& c) { ++c.liveSamples; });
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown)) return E_NOINTERFACE;
        *out = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

private:
    ~SampleTracker()
    {
        log_->Note([](auto& c) { --c.liveSamples; });
    }
    std::atomic<ULONG> references_{1};
    std::shared_ptr<ScriptedVideoLog> log_;
};

// The half the source and its stream share: counted references, and the
// event generator that is the system's own queue (which fails every call with
// MF_E_SHUTDOWN once it is shut down).
template <class Interface>
class EventObject : public Interface {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, __uuidof(IMFMediaEventGenerator)) ||
            IsEqualIID(iid, __uuidof(Interface))) {
            *out = static_cast<Interface*>(this);
            this->AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE GetEvent(DWORD flags, IMFMediaEvent** event) override
    {
        return queue_->GetEvent(flags, event);
    }
    HRESULT STDMETHODCALLTYPE BeginGetEvent(IMFAsyncCallback* callback, IUnknown* state) override
    {
        return queue_->BeginGetEvent(callback, state);
    }
    HRESULT STDMETHODCALLTYPE EndGetEvent(IMFAsyncResult* result, IMFMediaEvent** event) override
    {
        return queue_->EndGetEvent(result, event);
    }
    HRESULT STDMETHODCALLTYPE QueueEvent(MediaEventType type, REFGUID extended, HRESULT status,
                                         const PROPVARIANT* value) override
    {
        return queue_->QueueEventParamVar(type, extended, status, value);
    }

protected:
    EventObject() = default;
    explicit EventObject(com::ComPtr<IMFMediaEventQueue> queue) : queue_(std::move(queue)) {}
    virtual ~EventObject() = default;

    com::ComPtr<IMFMediaEventQueue> queue_;

private:
    std::atomic<ULONG> references_{1};
};

}  // namespace scripted_video

class ScriptedVideoStream;

class ScriptedVideoSource final : public scripted_video::EventObject<IMFMediaSource> {
public:
    // With one reference, the caller's; null when the system objects it is
    // made of could not be made.
    static com::ComPtr<ScriptedVideoSource> Create(std::shared_ptr<ScriptedVideoLog> log);

    // Lets the next count requests be answered (at once for any waiting).
    void AllowFrames(unsigned count);
    // Every request is answered at once from now on.
    void AnswerFreely();

    HRESULT STDMETHODCALLTYPE GetCharacteristics(DWORD* characteristics) override
    {
        if (characteristics == nullptr) return E_POINTER;
        const std::lock_guard lock(mutex_);
        if (state_ == State::ShutDown) return Refused();
        *characteristics = MFMEDIASOURCE_IS_LIVE | MFMEDIASOURCE_CAN_PAUSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreatePresentationDescriptor(IMFPresentationDescriptor** out) override
    {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        const std::lock_guard lock(mutex_);
        if (state_ == State::ShutDown) return Refused();
        return descriptor_->Clone(out);
    }
    HRESULT STDMETHODCALLTYPE Start(IMFPresentationDescriptor* descriptor, const GUID* timeFormat,
                                    const PROPVARIANT* position) override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Pause() override;
    HRESULT STDMETHODCALLTYPE Shutdown() override;

private:
    friend class ScriptedVideoStream;
    enum class State { Stopped, Started, Paused, ShutDown };

    explicit ScriptedVideoSource(std::shared_ptr<ScriptedVideoLog> log) : log_(std::move(log))
    {
        log_->Note([](auto& c) { ++c.liveObjects; });
    }
    ~ScriptedVideoSource() override;
    HRESULT Build();

    // From the stream, which holds a reference to the source.
    HRESULT Request(IUnknown* token);

    // Under mutex_: answers the waiting requests the budget allows.
    void Deliver();
    com::ComPtr<IMFSample> MakeFrame(std::uint32_t number, IUnknown* token);
    HRESULT Refused()
    {
        log_->Note([](auto& c) { ++c.refusedCalls; });
        return MF_E_SHUTDOWN;
    }

    std::shared_ptr<ScriptedVideoLog> log_;
    std::mutex mutex_;  // guards everything below
    com::ComPtr<IMFPresentationDescriptor> descriptor_;
    ScriptedVideoStream* stream_ = nullptr;  // our reference, given up at Shutdown
    State state_ = State::Stopped;
    bool announced_ = false;  // MENewStream was sent once, MEUpdatedStream after
    bool unlimited_ = false;
    unsigned budget_ = 0;
    std::uint32_t nextFrame_ = 1;
    std::deque<com::ComPtr<IUnknown>> waiting_;  // tokens of unanswered requests (may be null)
};

class ScriptedVideoStream final : public scripted_video::EventObject<IMFMediaStream> {
public:
    HRESULT STDMETHODCALLTYPE GetMediaSource(IMFMediaSource** out) override
    {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        const std::lock_guard lock(source_->mutex_);
        if (source_->state_ == ScriptedVideoSource::State::ShutDown) return source_->Refused();
        source_->AddRef();
        *out = source_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetStreamDescriptor(IMFStreamDescriptor** out) override
    {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        const std::lock_guard lock(source_->mutex_);
        if (source_->state_ == ScriptedVideoSource::State::ShutDown) return source_->Refused();
        descriptor_->AddRef();
        *out = descriptor_.Get();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RequestSample(IUnknown* token) override
    {
        return source_->Request(token);
    }

private:
    friend class ScriptedVideoSource;

    ScriptedVideoStream(ScriptedVideoSource* source, com::ComPtr<IMFMediaEventQueue> queue,
                        com::ComPtr<IMFStreamDescriptor> descriptor)
        : EventObject(std::move(queue)), source_(source), descriptor_(std::move(descriptor))
    {
        // The source lives as long as its stream: a reader may hold the
        // stream after it let go of the source.
        source_->AddRef();
        source_->log_->Note([](auto& c) { ++c.liveObjects; });
    }
    ~ScriptedVideoStream() override
    {
        source_->log_->Note([](auto& c) { --c.liveObjects; });
        source_->Release();
    }

    ScriptedVideoSource* const source_;
    const com::ComPtr<IMFStreamDescriptor> descriptor_;
};

inline com::ComPtr<ScriptedVideoSource>
ScriptedVideoSource::Create(std::shared_ptr<ScriptedVideoLog> log)
{
    com::ComPtr<ScriptedVideoSource> source(new (std::nothrow) ScriptedVideoSource(std::move(log)));
    if (source && FAILED(source->Build())) source.Reset();
    return source;
}

inline HRESULT ScriptedVideoSource::Build()
{
    HRESULT hr = MFCreateEventQueue(queue_.Put());
    com::ComPtr<IMFMediaEventQueue> streamQueue;
    if (SUCCEEDED(hr)) hr = MFCreateEventQueue(streamQueue.Put());

    com::ComPtr<IMFMediaType> type;
    if (SUCCEEDED(hr)) hr = MFCreateMediaType(type.Put());
    if (SUCCEEDED(hr)) hr = type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    if (SUCCEEDED(hr)) hr = type->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_RGB32);
    if (SUCCEEDED(hr))
        hr = MFSetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, kScriptedWidth, kScriptedHeight);
    if (SUCCEEDED(hr)) hr = MFSetAttributeRatio(type.Get(), MF_MT_FRAME_RATE, 30, 1);
    if (SUCCEEDED(hr)) hr = MFSetAttributeRatio(type.Get(), MF_MT_PIXEL_ASPECT_RATIO, 1, 1);
    if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_INTERLACE_MODE, MFVideoInterlace_Progressive);
    if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_DEFAULT_STRIDE, kScriptedWidth * 4);
    if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_FIXED_SIZE_SAMPLES, TRUE);
    if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, TRUE);
    if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_SAMPLE_SIZE, kScriptedFrameBytes);

    com::ComPtr<IMFStreamDescriptor> streamDescriptor;
    IMFMediaType* types[] = {type.Get()};
    if (SUCCEEDED(hr)) hr = MFCreateStreamDescriptor(0, 1, types, streamDescriptor.Put());
    com::ComPtr<IMFMediaTypeHandler> handler;
    if (SUCCEEDED(hr)) hr = streamDescriptor->GetMediaTypeHandler(handler.Put());
    if (SUCCEEDED(hr)) hr = handler->SetCurrentMediaType(type.Get());
    IMFStreamDescriptor* streams[] = {streamDescriptor.Get()};
    if (SUCCEEDED(hr)) hr = MFCreatePresentationDescriptor(1, streams, descriptor_.Put());
    if (SUCCEEDED(hr)) hr = descriptor_->SelectStream(0);
    if (FAILED(hr)) return hr;

    stream_ = new (std::nothrow)
        ScriptedVideoStream(this, std::move(streamQueue), std::move(streamDescriptor));
    return stream_ != nullptr ? S_OK : E_OUTOFMEMORY;
}

inline ScriptedVideoSource::~ScriptedVideoSource()
{
    // Only reached without Shutdown if the stream was never made: the
    // stream holds the source until it goes.
    if (queue_) queue_->Shutdown();
    log_->Note([](auto& c) { --c.liveObjects; });
}

inline HRESULT ScriptedVideoSource::Start(IMFPresentationDescriptor* descriptor,
                                          const GUID* timeFormat, const PROPVARIANT* position)
{
    if (descriptor == nullptr || position == nullptr) return E_INVALIDARG;
    if (timeFormat != nullptr && !IsEqualGUID(*timeFormat, GUID_NULL))
        return MF_E_UNSUPPORTED_TIME_FORMAT;
    // A live source starts where it is: any asked position is taken as now.
    const std::lock_guard lock(mutex_);
    if (state_ == State::ShutDown) return Refused();
    BOOL selected = FALSE;
    com::ComPtr<IMFStreamDescriptor> asked;
    HRESULT hr = descriptor->GetStreamDescriptorByIndex(0, &selected, asked.Put());
    if (FAILED(hr)) return hr;
    if (!selected) return E_INVALIDARG;  // our one stream is all there is to read

    hr = queue_->QueueEventParamUnk(announced_ ? MEUpdatedStream : MENewStream, GUID_NULL, S_OK,
                                    static_cast<IMFMediaStream*>(stream_));
    announced_ = true;
    PROPVARIANT started;
    PropVariantInit(&started);
    started.vt = VT_I8;
    started.hVal.QuadPart = 0;
    if (SUCCEEDED(hr)) hr = queue_->QueueEventParamVar(MESourceStarted, GUID_NULL, S_OK, &started);
    if (SUCCEEDED(hr))
        hr = stream_->queue_->QueueEventParamVar(MEStreamStarted, GUID_NULL, S_OK, &started);
    if (FAILED(hr)) return hr;
    state_ = State::Started;
    log_->Note([](auto& c) { ++c.starts; });
    Deliver();
    return S_OK;
}

inline HRESULT ScriptedVideoSource::Stop()
{
    const std::lock_guard lock(mutex_);
    if (state_ == State::ShutDown) return Refused();
    // What was asked and not answered is dropped, as a stopped camera would.
    waiting_.clear();
    HRESULT hr = queue_->QueueEventParamVar(MESourceStopped, GUID_NULL, S_OK, nullptr);
    if (SUCCEEDED(hr) && announced_)
        hr = stream_->queue_->QueueEventParamVar(MEStreamStopped, GUID_NULL, S_OK, nullptr);
    state_ = State::Stopped;
    log_->Note([](auto& c) { ++c.stops; });
    return hr;
}

inline HRESULT ScriptedVideoSource::Pause()
{
    const std::lock_guard lock(mutex_);
    if (state_ == State::ShutDown) return Refused();
    if (state_ != State::Started) return MF_E_INVALID_STATE_TRANSITION;
    // Requests wait for the next Start.
    HRESULT hr = queue_->QueueEventParamVar(MESourcePaused, GUID_NULL, S_OK, nullptr);
    if (SUCCEEDED(hr))
        hr = stream_->queue_->QueueEventParamVar(MEStreamPaused, GUID_NULL, S_OK, nullptr);
    state_ = State::Paused;
    log_->Note([](auto& c) { ++c.pauses; });
    return hr;
}

inline HRESULT ScriptedVideoSource::Shutdown()
{
    ScriptedVideoStream* stream = nullptr;
    std::deque<com::ComPtr<IUnknown>> dropped;
    {
        const std::lock_guard lock(mutex_);
        if (state_ == State::ShutDown) return Refused();
        state_ = State::ShutDown;
        stream = std::exchange(stream_, nullptr);
        dropped.swap(waiting_);
        log_->Note([](auto& c) { ++c.shutdowns; });
    }
    // Outside the lock: shutting the queues down lets go of the readers'
    // waiting callbacks, and letting go of our stream may free it.
    queue_->Shutdown();
    stream->queue_->Shutdown();
    stream->Release();
    return S_OK;
}

inline HRESULT ScriptedVideoSource::Request(IUnknown* token)
{
    const std::lock_guard lock(mutex_);
    if (state_ == State::ShutDown) return Refused();
    if (state_ == State::Stopped) return MF_E_MEDIA_SOURCE_WRONGSTATE;
    if (token != nullptr) token->AddRef();
    waiting_.emplace_back(token);
    log_->Note([](auto& c) { ++c.requests; });
    Deliver();
    return S_OK;
}

inline void ScriptedVideoSource::AllowFrames(unsigned count)
{
    const std::lock_guard lock(mutex_);
    budget_ += count;
    Deliver();
}

inline void ScriptedVideoSource::AnswerFreely()
{
    const std::lock_guard lock(mutex_);
    unlimited_ = true;
    Deliver();
}

inline void ScriptedVideoSource::Deliver()
{
    while (state_ == State::Started && !waiting_.empty() && (unlimited_ || budget_ > 0)) {
        com::ComPtr<IUnknown> token = std::move(waiting_.front());
        waiting_.pop_front();
        com::ComPtr<IMFSample> sample = MakeFrame(nextFrame_, token.Get());
        if (!sample) return;
        // The event queue only queues: the reader hears of it on its own thread.
        if (FAILED(
                stream_->queue_->QueueEventParamUnk(MEMediaSample, GUID_NULL, S_OK, sample.Get())))
            return;
        ++nextFrame_;
        if (!unlimited_) --budget_;
        log_->Note([](auto& c) { ++c.frames; });
    }
}

inline com::ComPtr<IMFSample> ScriptedVideoSource::MakeFrame(std::uint32_t number, IUnknown* token)
{
    com::ComPtr<IMFSample> sample;
    com::ComPtr<IMFMediaBuffer> buffer;
    HRESULT hr = MFCreateSample(sample.Put());
    if (SUCCEEDED(hr)) hr = MFCreateMemoryBuffer(kScriptedFrameBytes, buffer.Put());
    BYTE* bytes = nullptr;
    if (SUCCEEDED(hr)) hr = buffer->Lock(&bytes, nullptr, nullptr);
    if (SUCCEEDED(hr)) {
        // Every pixel is the frame's number, so any part of a frame tells which it is.
        for (UINT32 i = 0; i < kScriptedFrameBytes; i += 4) {
            bytes[i] = static_cast<BYTE>(number);
            bytes[i + 1] = static_cast<BYTE>(number >> 8);
            bytes[i + 2] = static_cast<BYTE>(number >> 16);
            bytes[i + 3] = static_cast<BYTE>(number >> 24);
        }
        buffer->Unlock();
        hr = buffer->SetCurrentLength(kScriptedFrameBytes);
    }
    if (SUCCEEDED(hr)) hr = sample->AddBuffer(buffer.Get());
    if (SUCCEEDED(hr)) hr = sample->SetSampleTime(number * kScriptedFrameDuration);
    if (SUCCEEDED(hr)) hr = sample->SetSampleDuration(kScriptedFrameDuration);
    if (SUCCEEDED(hr) && token != nullptr) hr = sample->SetUnknown(MFSampleExtension_Token, token);
    if (SUCCEEDED(hr)) {
        com::ComPtr<scripted_video::SampleTracker> tracker(new (std::nothrow)
                                                               scripted_video::SampleTracker(log_));
        hr = tracker ? sample->SetUnknown(scripted_video::kTrackerKey, tracker.Get())
                     : E_OUTOFMEMORY;
    }
    if (FAILED(hr)) sample.Reset();
    return sample;
}
