/*
 * Loads the PipeWire client library at run time and fills one static PwLibrary with pointers to
 * the functions this program calls. Get runs Load once, through a function-local static, and
 * returns the same pointer every time after. A missing library or any missing symbol yields null
 * for good, and pw_init runs only when every symbol was resolved. The handle is never closed.
 */
#include "PwLibrary.h"

#include <dlfcn.h>

namespace capture::pipewire {

namespace {

template <typename Function>
bool Resolve(void* library, const char* name, Function* function)
{
    *function = reinterpret_cast<Function>(dlsym(library, name));
    // A missing symbol is reported as false and leaves the field null.
    return *function != nullptr;
}

const PwLibrary* Load()
{
    // Kept loaded for the life of the process: its threads may outlive any owner.
    void* handle = dlopen("libpipewire-0.3.so.0", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return nullptr;
    static PwLibrary library;
    PwLibrary& l = library;
    // && stops at the first name that fails to resolve, so fields after it are left unset. Those
    // fields are never seen, because an incomplete table is not returned.
    const bool complete =
        Resolve(handle, "pw_init", &l.init) &&
        Resolve(handle, "pw_get_library_version", &l.libraryVersion) &&
        Resolve(handle, "pw_thread_loop_new", &l.threadLoopNew) &&
        Resolve(handle, "pw_thread_loop_destroy", &l.threadLoopDestroy) &&
        Resolve(handle, "pw_thread_loop_start", &l.threadLoopStart) &&
        Resolve(handle, "pw_thread_loop_stop", &l.threadLoopStop) &&
        Resolve(handle, "pw_thread_loop_lock", &l.threadLoopLock) &&
        Resolve(handle, "pw_thread_loop_unlock", &l.threadLoopUnlock) &&
        Resolve(handle, "pw_thread_loop_get_loop", &l.threadLoopGetLoop) &&
        Resolve(handle, "pw_context_new", &l.contextNew) &&
        Resolve(handle, "pw_context_destroy", &l.contextDestroy) &&
        Resolve(handle, "pw_context_connect", &l.contextConnect) &&
        Resolve(handle, "pw_context_connect_fd", &l.contextConnectFd) &&
        Resolve(handle, "pw_core_disconnect", &l.coreDisconnect) &&
        Resolve(handle, "pw_properties_new", &l.propertiesNew) &&
        Resolve(handle, "pw_proxy_add_listener", &l.proxyAddListener) &&
        Resolve(handle, "pw_proxy_destroy", &l.proxyDestroy) &&
        Resolve(handle, "pw_stream_new", &l.streamNew) &&
        Resolve(handle, "pw_stream_destroy", &l.streamDestroy) &&
        Resolve(handle, "pw_stream_add_listener", &l.streamAddListener) &&
        Resolve(handle, "pw_stream_connect", &l.streamConnect) &&
        Resolve(handle, "pw_stream_disconnect", &l.streamDisconnect) &&
        Resolve(handle, "pw_stream_update_params", &l.streamUpdateParams) &&
        Resolve(handle, "pw_stream_dequeue_buffer", &l.streamDequeueBuffer) &&
        Resolve(handle, "pw_stream_queue_buffer", &l.streamQueueBuffer) &&
        Resolve(handle, "pw_stream_get_node_id", &l.streamGetNodeId);
    if (!complete) return nullptr;
    // pw_init must run before any other PipeWire call. It runs here, once, before the table is
    // handed out.
    l.init(nullptr, nullptr);
    return &library;
}

}  // namespace

const PwLibrary* PwLibrary::Get()
{
    // The static initialization runs once even when threads call Get together. Later calls reuse
    // that result, so a failed load is never retried.
    static const PwLibrary* const library = Load();
    return library;
}

}  // namespace capture::pipewire
