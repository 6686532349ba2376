// The callback of a source reader in asynchronous mode: each answer waits in
// a slot for the next read, asks for the next frame at once, and tells the
// reader's owner that a frame may be ready. The reader never waits.
#pragma once

#include "windows/ComPtr.h"
#include "capture/AnswerSlot.h"

#include <mfidl.h>
#include <mfreadwrite.h>

#include <atomic>
#include <functional>
#include <mutex>

namespace capture::mf {

class MfReadCallback : public IMFSourceReaderCallback {
public:
    // With one reference, the caller's.
    static com::ComPtr<MfReadCallback> Create();

    // The reader whose answers these are, to ask it for the next frame; null
    // once it goes (no more is asked or told after that returns).
    void Attach(IMFSourceReader* reader);
    void TellFramesReady(std::function<void()> ready);
    AnswerSlot<com::ComPtr<IMFSample>>& slot() { return slot_; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE OnReadSample(HRESULT status, DWORD stream, DWORD flags,
                                           LONGLONG timestamp, IMFSample* sample) override;
    HRESULT STDMETHODCALLTYPE OnFlush(DWORD stream) override;
    HRESULT STDMETHODCALLTYPE OnEvent(DWORD stream, IMFMediaEvent* event) override;

private:
    MfReadCallback() = default;
    virtual ~MfReadCallback() = default;

    std::atomic<ULONG> references_{1};
    AnswerSlot<com::ComPtr<IMFSample>> slot_;
    std::mutex mutex_;  // guards reader_ and ready_ while they are used
    IMFSourceReader* reader_ = nullptr;
    std::function<void()> ready_;
};

}  // namespace capture::mf
