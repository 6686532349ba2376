// Holds exactly one reference to a COM interface and releases it once. Shared
// by the Windows code: the Media Foundation backend and the JPEG decoder.
#pragma once

#include <unknwn.h>

#include <utility>

namespace com {

template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    // Takes over a reference the caller already owns (no AddRef).
    explicit ComPtr(T* owned) : ptr_(owned) {}
    ComPtr(ComPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    ComPtr& operator=(ComPtr&& other) noexcept
    {
        if (this != &other) {
            Reset();
            ptr_ = std::exchange(other.ptr_, nullptr);
        }
        return *this;
    }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() { Reset(); }

    void Reset()
    {
        if (ptr_ != nullptr) std::exchange(ptr_, nullptr)->Release();
    }

    // For out-parameters: lets go of the current reference first.
    T** Put()
    {
        Reset();
        return &ptr_;
    }

    // For calls that return an interface through void**.
    void** PutVoid() { return reinterpret_cast<void**>(Put()); }

    T* Get() const { return ptr_; }
    T* operator->() const { return ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }

private:
    T* ptr_ = nullptr;
};

}  // namespace com
