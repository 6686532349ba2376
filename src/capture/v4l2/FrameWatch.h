// Tells when a streaming device has a filled buffer, without taking it: a
// thread waits in poll(2) on the device's descriptor and calls ready, then
// waits for the next read before it looks again. The reads stay the
// reader's. It waits only while the stream runs: asked whether it can be
// read while it has no buffers, a driver would start its read() emulation,
// which owns the buffers from then on and makes the next stream fail as busy.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace capture::v4l2 {

class FrameWatch {
public:
    // descriptor stays its owner's, who destroys the watch before closing it.
    // Null when no thread or event can be had.
    static std::unique_ptr<FrameWatch> Start(int descriptor, std::function<void()> ready);
    // Returns once the thread has ended: ready is not called after it.
    ~FrameWatch();
    FrameWatch(const FrameWatch&) = delete;
    FrameWatch& operator=(const FrameWatch&) = delete;

    // The stream runs: it may be waited on.
    void Running();
    // The stream is about to stop: returns once nothing waits on it.
    void Stopping();
    // After each read: the next filled buffer is told, or, while no stream
    // runs, at once (the next read starts one).
    void Rearm();

private:
    FrameWatch(int descriptor, int wake, std::function<void()> ready);
    void Run();
    void Wake();

    const int descriptor_;
    const int wake_;  // an eventfd: ends the wait early
    std::function<void()> ready_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool armed_ = true;  // told once at the start: the first read starts the stream
    bool running_ = false;
    bool waiting_ = false;  // in poll
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace capture::v4l2
