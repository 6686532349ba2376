#include "DeviceFile.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace capture::v4l2 {

int DeviceFile::Open(const std::string& path, std::unique_ptr<DeviceFile>* file)
{
    file->reset();
    int descriptor;
    do {
        // Non-blocking: a read must never wait longer than the reader decides.
        descriptor = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) return errno;
    file->reset(new DeviceFile(descriptor));
    return 0;
}

DeviceFile::~DeviceFile()
{
    // Not retried on EINTR: the descriptor is released either way on Linux.
    ::close(descriptor_);
}

int DeviceFile::Ioctl(unsigned long request, void* argument) const
{
    int result;
    do {
        result = ::ioctl(descriptor_, request, argument);
    } while (result < 0 && errno == EINTR);
    return result < 0 ? errno : 0;
}

int DeviceFile::Poll(short events, int timeoutMs, short* revents) const
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    pollfd entry{descriptor_, events, 0};
    int remaining = timeoutMs;
    for (;;) {
        entry.revents = 0;
        const int result = ::poll(&entry, 1, remaining);
        if (result >= 0) break;
        if (errno != EINTR) return errno;
        // An interrupted wait goes on only for the time it had left.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        remaining = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }
    *revents = entry.revents;
    return 0;
}

}  // namespace capture::v4l2
