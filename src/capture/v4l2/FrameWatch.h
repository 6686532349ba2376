// Tells when a streaming device has a filled buffer, without taking it: a
// thread waits in poll(2) on a descriptor of its own for the device (the same
// open file) and calls ready, then waits for the next read before it looks
// again. The read itself stays the reader's.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace capture::v4l2 {

class FrameWatch {
public:
    // descriptor becomes the watch's own (a duplicate the caller made).
    // Null when no thread or event can be had.
    static std::unique_ptr<FrameWatch> Start(int descriptor, std::function<void()> ready);
    // Returns once the thread has ended and the descriptor is closed: ready
    // is not called after it, and the device is not held open by it.
    ~FrameWatch();
    FrameWatch(const FrameWatch&) = delete;
    FrameWatch& operator=(const FrameWatch&) = delete;

    // After each read: whatever the device has then (a buffer, an error, a
    // stream that is not running, which the next read starts) is told again.
    void Rearm();

private:
    FrameWatch(int descriptor, int wake, std::function<void()> ready);
    void Run();

    const int descriptor_;
    const int wake_;  // an eventfd: ends the poll when the watch stops
    std::function<void()> ready_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool armed_ = true;  // told once at the start: the first read starts the stream
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace capture::v4l2
