/*
 * Runs one thread that watches for a filled buffer. While armed and while the stream runs, it
 * polls the device descriptor together with an eventfd and calls ready when the device becomes
 * readable. Running, Stopping and Rearm change shared flags under one mutex, and the condition
 * variable wakes the thread. The eventfd ends a poll early.
 */
#include "FrameWatch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace capture::v4l2 {

std::unique_ptr<FrameWatch> FrameWatch::Start(int descriptor, std::function<void()> ready)
{
    if (descriptor < 0) return nullptr;
    const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) return nullptr;
    return std::unique_ptr<FrameWatch>(new FrameWatch(descriptor, wake, std::move(ready)));
}

FrameWatch::FrameWatch(int descriptor, int wake, std::function<void()> ready)
    : descriptor_(descriptor), wake_(wake), ready_(std::move(ready)), thread_([this] { Run(); })
{
}

FrameWatch::~FrameWatch()
{
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    Wake();
    // wake_ is closed only after the join, so the thread never polls or reads a closed descriptor.
    thread_.join();
    close(wake_);
}

void FrameWatch::Wake()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wake_, &one, sizeof one);
}

void FrameWatch::Running()
{
    {
        const std::lock_guard lock(mutex_);
        running_ = true;
    }
    changed_.notify_all();
}

void FrameWatch::Stopping()
{
    std::unique_lock lock(mutex_);
    running_ = false;
    if (!waiting_) return;
    Wake();
    // Waits until the thread has left poll, so the device is not polled after the stream stops.
    changed_.wait(lock, [&] { return !waiting_; });
}

void FrameWatch::Rearm()
{
    {
        const std::lock_guard lock(mutex_);
        armed_ = true;
    }
    changed_.notify_all();
}

void FrameWatch::Run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stop_ || armed_; });
        if (stop_) return;
        if (running_) {
            waiting_ = true;
            lock.unlock();
            pollfd watched[2] = {{descriptor_, POLLIN, 0}, {wake_, POLLIN, 0}};
            const int polled = poll(watched, 2, -1);
            // errno is saved before the eventfd read can overwrite it.
            const int error = errno;
            std::uint64_t woken = 0;
            if (watched[1].revents != 0) {
                // Reading the eventfd resets its counter, so one wake does not also end the next
                // poll.
                [[maybe_unused]] const ssize_t drained = read(wake_, &woken, sizeof woken);
            }
            lock.lock();
            waiting_ = false;
            changed_.notify_all();
            if (stop_) return;
            if (polled < 0 && error != EINTR) return;  // the reader's timer still reads
            // Stopped meanwhile, or nothing there: looked at again as it is now.
            if (!running_ || watched[0].revents == 0) continue;
        }
        // A filled buffer or an error the next read reports (a device gone);
        // with no stream running, the next read starts one.
        armed_ = false;
        lock.unlock();
        // ready is called without the lock, so it can call Rearm without deadlocking.
        ready_();
        lock.lock();
    }
}

}  // namespace capture::v4l2
