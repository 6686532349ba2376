/*
 * Gives a backend with no component runtime its shared parts: runtime initialization, start-up and
 * shutdown succeed without doing anything, attribute stores and media types are both new
 * AttributeStore objects, and Sleep blocks the calling thread.
 */
#include "PlainBackend.h"

#include "AttributeStore.h"

#include <chrono>
#include <thread>

namespace capture {

HResult PlainBackend::InitializeCom()
{
    return kOk;
}

HResult PlainBackend::Startup()
{
    return kOk;
}

HResult PlainBackend::Shutdown()
{
    return kOk;
}

HResult PlainBackend::CreateAttributes(std::uint32_t /*initialSize*/,
                                       std::unique_ptr<Attributes>* store)
{
    // A null out-pointer is refused before anything is made; the initial size is ignored.
    if (store == nullptr) return kNullPointer;
    *store = std::make_unique<AttributeStore>();
    return kOk;
}

HResult PlainBackend::CreateMediaType(std::unique_ptr<MediaType>* type)
{
    if (type == nullptr) return kNullPointer;
    *type = std::make_unique<AttributeStore>();
    return kOk;
}

void PlainBackend::Sleep(std::uint32_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace capture
