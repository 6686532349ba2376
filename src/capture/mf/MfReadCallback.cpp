/*
 * Implements the asynchronous reader callback with its own atomic reference count. Each answer
 * from Media Foundation goes into the slot. If the slot asks, the next frame is requested from the
 * attached reader, and then the owner's ready function is called. mutex_ guards reader_ and ready_
 * across Attach, TellFramesReady and OnReadSample. Once Attach(nullptr) returns, no read is sent
 * and nobody is told.
 */
#include "MfReadCallback.h"

#include "capture/Capture.h"

#include <mfapi.h>

#include <new>

namespace capture::mf {

com::ComPtr<MfReadCallback> MfReadCallback::Create()
{
    // If allocation fails, the result holds null. The count starts at 1, so the caller's reference
    // needs no AddRef.
    return com::ComPtr<MfReadCallback>(new (std::nothrow) MfReadCallback());
}

void MfReadCallback::Attach(IMFSourceReader* reader)
{
    const std::lock_guard lock(mutex_);
    reader_ = reader;
    // Detaching also drops the ready function, so a late answer cannot call into an owner that is
    // gone.
    if (reader == nullptr) ready_ = nullptr;
}

void MfReadCallback::TellFramesReady(std::function<void()> ready)
{
    const std::lock_guard lock(mutex_);
    ready_ = std::move(ready);
    // The function is called once at registration, so an answer that arrived earlier is still
    // noticed.
    if (ready_) ready_();
}

HRESULT MfReadCallback::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, __uuidof(IMFSourceReaderCallback))) {
        *object = static_cast<IMFSourceReaderCallback*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG MfReadCallback::AddRef()
{
    return ++references_;
}

ULONG MfReadCallback::Release()
{
    const ULONG left = --references_;
    // The count is copied before delete, so the return never reads freed memory.
    if (left == 0) delete this;
    return left;
}

HRESULT MfReadCallback::OnReadSample(HRESULT status, DWORD /*stream*/, DWORD flags,
                                     LONGLONG timestamp, IMFSample* sample)
{
    com::ComPtr<IMFSample> held;
    if (sample != nullptr) {
        // The ComPtr adopts the pointer without adding a reference, so the reference the slot
        // keeps is taken here.
        sample->AddRef();
        held = com::ComPtr<IMFSample>(sample);
    }
    // The answer is stored before the lock is taken. next says whether the slot wants another read
    // sent.
    const bool next = slot_.Arrived(status, flags, timestamp, std::move(held));
    const std::lock_guard lock(mutex_);
    if (reader_ == nullptr) return S_OK;
    // The next frame is asked for at once, so that the newest is always on
    // its way; the answers that nobody reads in time are let go.
    if (next && FAILED(reader_->ReadSample(kFirstVideoStream, 0, nullptr, nullptr, nullptr,
                                           nullptr)))
        slot_.NotSent();
    // ready_ runs with mutex_ held. It must not call Attach or TellFramesReady, because the mutex
    // is not recursive.
    if (ready_) ready_();
    return S_OK;
}

HRESULT MfReadCallback::OnFlush(DWORD /*stream*/)
{
    return S_OK;
}

HRESULT MfReadCallback::OnEvent(DWORD /*stream*/, IMFMediaEvent* /*event*/)
{
    return S_OK;
}

}  // namespace capture::mf
