/*
 * Backs a leased frame with a media buffer: the sample's only buffer index is 0, each Lock maps
 * the lease's memory and raises a lock count, and Unlock must balance it.
 */
#include "V4l2Sample.h"

#include <algorithm>

namespace capture::v4l2 {

HResult V4l2MediaBuffer::Lock(std::uint8_t** data, std::uint32_t* maxLength,
                              std::uint32_t* currentLength)
{
    if (data == nullptr) return kNullPointer;
    *data = nullptr;
    std::uint8_t* mapped = nullptr;
    std::uint32_t capacity = 0;
    if (HResult hr = lease_->Access(&mapped, &capacity); Failed(hr)) return hr;
    ++locks_;
    *data = mapped;
    if (maxLength != nullptr) *maxLength = capacity;
    // Used bytes are clamped to the capacity, so 5000 bytes used in a 4096-byte mapping reports
    // 4096.
    if (currentLength != nullptr) *currentLength = std::min(lease_->BytesUsed(), capacity);
    return kOk;
}

HResult V4l2MediaBuffer::Unlock()
{
    if (locks_ == 0) return kInvalidRequest;
    --locks_;
    return kOk;
}

HResult V4l2Sample::GetBufferByIndex(std::uint32_t index, std::unique_ptr<MediaBuffer>* buffer)
{
    if (buffer == nullptr) return kNullPointer;
    buffer->reset();
    if (index != 0) return kInvalidArg;
    *buffer = std::make_unique<V4l2MediaBuffer>(lease_);
    return kOk;
}

}  // namespace capture::v4l2
