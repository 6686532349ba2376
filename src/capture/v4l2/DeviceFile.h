// The one owner of an open device node's descriptor. Every call retries when a
// signal interrupts it and returns the error number (0 on success), which the
// caller maps to a result code once.
#pragma once

#include <memory>
#include <string>

namespace capture::v4l2 {

class DeviceFile {
public:
    static int Open(const std::string& path, std::unique_ptr<DeviceFile>* file);
    ~DeviceFile();
    DeviceFile(const DeviceFile&) = delete;
    DeviceFile& operator=(const DeviceFile&) = delete;

    int Ioctl(unsigned long request, void* argument) const;
    int Descriptor() const { return descriptor_; }

private:
    explicit DeviceFile(int descriptor) : descriptor_(descriptor) {}

    int descriptor_;
};

}  // namespace capture::v4l2
