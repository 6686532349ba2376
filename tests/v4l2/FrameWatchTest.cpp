// The thread that waits on a device's descriptor and tells when it is
// readable; an eventfd stands in for the device (readable while it counts).
#include "FrameWatch.h"

#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fcntl.h>
#include <mutex>

namespace {

using capture::v4l2::FrameWatch;

class Told {
public:
    void Add()
    {
        const std::lock_guard lock(mutex_);
        ++count_;
        added_.notify_all();
    }
    int AtLeast(int count)
    {
        std::unique_lock lock(mutex_);
        added_.wait_for(lock, std::chrono::seconds(30), [&] { return count_ >= count; });
        return count_;
    }

private:
    std::mutex mutex_;
    std::condition_variable added_;
    int count_ = 0;
};

void Signal(int fd)
{
    const std::uint64_t one = 1;
    ASSERT_EQ(write(fd, &one, sizeof one), static_cast<ssize_t>(sizeof one));
}

// With no stream running it tells at once (the next read starts one), and it
// never waits on the device then; running, it tells when the device becomes
// readable and, after each read, again while it still is. A stop waits for
// the wait on the device to end.
TEST(FrameWatch, TellsWhenReadableWhileRunningAndAtOnceOtherwise)
{
    const int device = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ASSERT_GE(device, 0);
    Told told;
    {
        auto watch = FrameWatch::Start(device, [&] { told.Add(); });
        ASSERT_TRUE(watch);
        EXPECT_EQ(told.AtLeast(1), 1);
        watch->Running();
        watch->Rearm();
        watch->Stopping();  // returns although nothing was readable
        EXPECT_EQ(told.AtLeast(2), 2);

        watch->Running();
        watch->Rearm();
        Signal(device);
        EXPECT_EQ(told.AtLeast(3), 3);
        watch->Rearm();  // still readable
        EXPECT_EQ(told.AtLeast(4), 4);
    }
    // The descriptor stays its owner's.
    EXPECT_EQ(fcntl(device, F_GETFD), FD_CLOEXEC);
    close(device);
}

}  // namespace
