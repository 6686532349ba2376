// libpipewire, loaded when the program first asks for it: a machine without
// it runs the program as before, on V4L2 alone.
#pragma once

#include <pipewire/pipewire.h>

namespace capture::pipewire {

// The library's functions the backend calls. Everything else it uses (core,
// registry and node methods, pods) is inline in the library's headers.
struct PwLibrary {
    decltype(&::pw_init) init;
    decltype(&::pw_get_library_version) libraryVersion;
    decltype(&::pw_thread_loop_new) threadLoopNew;
    decltype(&::pw_thread_loop_destroy) threadLoopDestroy;
    decltype(&::pw_thread_loop_start) threadLoopStart;
    decltype(&::pw_thread_loop_stop) threadLoopStop;
    decltype(&::pw_thread_loop_lock) threadLoopLock;
    decltype(&::pw_thread_loop_unlock) threadLoopUnlock;
    decltype(&::pw_thread_loop_get_loop) threadLoopGetLoop;
    decltype(&::pw_context_new) contextNew;
    decltype(&::pw_context_destroy) contextDestroy;
    decltype(&::pw_context_connect) contextConnect;
    decltype(&::pw_context_connect_fd) contextConnectFd;
    decltype(&::pw_core_disconnect) coreDisconnect;
    decltype(&::pw_properties_new) propertiesNew;
    decltype(&::pw_proxy_add_listener) proxyAddListener;
    decltype(&::pw_proxy_destroy) proxyDestroy;
    decltype(&::pw_stream_new) streamNew;
    decltype(&::pw_stream_destroy) streamDestroy;
    decltype(&::pw_stream_add_listener) streamAddListener;
    decltype(&::pw_stream_connect) streamConnect;
    decltype(&::pw_stream_disconnect) streamDisconnect;
    decltype(&::pw_stream_update_params) streamUpdateParams;
    decltype(&::pw_stream_dequeue_buffer) streamDequeueBuffer;
    decltype(&::pw_stream_queue_buffer) streamQueueBuffer;
    decltype(&::pw_stream_get_node_id) streamGetNodeId;

    // The library of this process, loaded and initialised once; null when it
    // cannot be loaded or lacks one of the functions.
    static const PwLibrary* Get();
};

}  // namespace capture::pipewire
