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
    if (wake < 0) {
        close(descriptor);
        return nullptr;
    }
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
    changed_.notify_one();
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wake_, &one, sizeof one);
    thread_.join();
    close(wake_);
    close(descriptor_);
}

void FrameWatch::Rearm()
{
    {
        const std::lock_guard lock(mutex_);
        armed_ = true;
    }
    changed_.notify_one();
}

void FrameWatch::Run()
{
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return armed_ || stop_; });
            if (stop_) return;
        }
        pollfd watched[2] = {{descriptor_, POLLIN, 0}, {wake_, POLLIN, 0}};
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;  // nothing to watch with: the reader's timer still reads
        }
        if (watched[1].revents != 0) return;
        // A filled buffer, or an error the next read reports (a stream not
        // started yet, a device gone).
        if (watched[0].revents == 0) continue;
        {
            const std::lock_guard lock(mutex_);
            if (stop_) return;
            armed_ = false;
        }
        ready_();
    }
}

}  // namespace capture::v4l2
