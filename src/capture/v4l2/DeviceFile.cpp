#include "DeviceFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace capture::v4l2 {

int DeviceFile::Open(const std::string& path, std::unique_ptr<DeviceFile>* file)
{
    file->reset();
    int descriptor;
    do {
        // Non-blocking: a read never waits for a frame.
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

}  // namespace capture::v4l2
