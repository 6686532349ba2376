/*
 * Sets up and tears down one device's memory-mapped streaming buffers. Start asks the driver for
 * buffers, queries and maps each one it grants, queues them all and then turns streaming on. It
 * builds into a queue object whose requested_ and streaming_ flags record which steps have
 * succeeded, so an early return destroys that object and undoes only those steps. The destructor
 * reverses the order: stream off, unmap, then a request for zero buffers. Dequeue and Queue each
 * hand one v4l2_buffer to the driver.
 */
#include "BufferQueue.h"

#include <cerrno>

namespace capture::v4l2 {

namespace {

v4l2_buffer EmptyBuffer(std::uint32_t index)
{
    v4l2_buffer buffer{};
    buffer.type = kCaptureType;
    buffer.memory = V4L2_MEMORY_MMAP;
    buffer.index = index;
    return buffer;
}

int Request(const DeviceFile& file, std::uint32_t* count)
{
    v4l2_requestbuffers request{};
    request.count = *count;
    request.type = kCaptureType;
    request.memory = V4L2_MEMORY_MMAP;
    // The driver may grant a different count than asked. The granted count is written back through
    // count whether or not the ioctl succeeds.
    const int error = file.Ioctl(VIDIOC_REQBUFS, &request);
    *count = request.count;
    return error;
}

}  // namespace

int BufferQueue::Start(const DeviceFile& file, std::uint32_t count,
                       std::unique_ptr<BufferQueue>* queue)
{
    // Cleared first, so any failing return leaves *queue null.
    queue->reset();
    // The half-built queue undoes whatever succeeded when a step fails.
    std::unique_ptr<BufferQueue> building(new BufferQueue(file));
    std::uint32_t granted = count;
    if (int error = Request(file, &granted); error != 0) return error;
    // Set before the zero check, so the destructor still sends the zero-count request when nothing
    // was granted.
    building->requested_ = true;
    if (granted == 0) return ENOMEM;

    // Mappings are pushed in index order, so mappings_[i] is the buffer the driver calls index i.
    for (std::uint32_t index = 0; index < granted; ++index) {
        v4l2_buffer buffer = EmptyBuffer(index);
        if (int error = file.Ioctl(VIDIOC_QUERYBUF, &buffer); error != 0) return error;
        std::unique_ptr<Mapping> mapping;
        if (int error = Mapping::Create(file.Descriptor(), buffer.length,
                                        static_cast<off_t>(buffer.m.offset), &mapping);
            error != 0) {
            return error;
        }
        building->mappings_.push_back(std::move(mapping));
    }
    // Every buffer is queued before STREAMON, so the driver has all of them to fill from the
    // start.
    for (std::uint32_t index = 0; index < granted; ++index) {
        if (int error = building->Queue(index); error != 0) return error;
    }
    int type = kCaptureType;
    if (int error = file.Ioctl(VIDIOC_STREAMON, &type); error != 0) return error;
    building->streaming_ = true;
    *queue = std::move(building);
    return 0;
}

BufferQueue::~BufferQueue()
{
    // Failures here (an unplugged device) leave nothing to undo.
    if (streaming_) {
        int type = kCaptureType;
        file_.Ioctl(VIDIOC_STREAMOFF, &type);
    }
    mappings_.clear();
    if (requested_) {
        std::uint32_t none = 0;
        Request(file_, &none);
    }
}

int BufferQueue::Dequeue(v4l2_buffer* buffer) const
{
    *buffer = EmptyBuffer(0);
    return file_.Ioctl(VIDIOC_DQBUF, buffer);
}

int BufferQueue::Queue(std::uint32_t index) const
{
    v4l2_buffer buffer = EmptyBuffer(index);
    return file_.Ioctl(VIDIOC_QBUF, &buffer);
}

}  // namespace capture::v4l2
