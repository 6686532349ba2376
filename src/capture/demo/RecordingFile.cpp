/*
 * Opens a recording file for reading and reads byte ranges out of it. On Windows it uses
 * std::filesystem and an ifstream; elsewhere it uses a POSIX descriptor. Open builds the platform
 * Handle, checks that the file is regular and only then hands the Handle to the private
 * constructor, so a RecordingFile exists only with an open handle. Size asks for the length on
 * each call, so it sees the file as it is now, and ReadAll combines Size and ReadAt under a 1 GiB
 * limit.
 */
#include "RecordingFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

#ifdef _WIN32
#include <fstream>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace capture::demo {

namespace {

// The most read into memory at once (to find a motion-JPEG recording's frames).
constexpr std::uint64_t kMostBytes = std::uint64_t{1} << 30;

// Stores why in reason when the caller gave one, and returns false so that bool functions can
// return the call directly.
bool Refuse(std::string* reason, std::string why)
{
    if (reason != nullptr) *reason = std::move(why);
    return false;
}

}  // namespace

#ifdef _WIN32

// The path is kept so that Size can ask the file system for the current length; the stream is
// mutable because reads move its position inside const methods.
struct RecordingFile::Handle {
    std::filesystem::path path;
    mutable std::ifstream in;
};

std::unique_ptr<RecordingFile> RecordingFile::Open(const std::string& path, std::string* reason)
{
    auto handle = std::make_unique<Handle>();
    handle->path = std::filesystem::path(path);
    std::error_code error;
    // With an error_code these queries return false on failure instead of throwing, so a path that
    // cannot be examined is refused as missing or not regular.
    if (!std::filesystem::exists(handle->path, error)) {
        Refuse(reason, "cannot be opened: no such file");
        return nullptr;
    }
    if (!std::filesystem::is_regular_file(handle->path, error)) {
        Refuse(reason, "not a regular file");
        return nullptr;
    }
    handle->in.open(handle->path, std::ios::binary);
    if (!handle->in) {
        Refuse(reason, "cannot be opened");
        return nullptr;
    }
    return std::unique_ptr<RecordingFile>(new RecordingFile(std::move(handle)));
}

std::optional<std::uint64_t> RecordingFile::Size() const
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(handle_->path, error);
    if (error) return std::nullopt;
    return size;
}

bool RecordingFile::ReadAt(std::uint64_t offset, std::size_t size, std::uint8_t* into) const
{
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::streamoff>::max()))
        return false;
    // Clears the eof and fail bits a previous short read left behind; with them set, the seek and
    // read below would do nothing.
    handle_->in.clear();
    handle_->in.seekg(static_cast<std::streamoff>(offset));
    handle_->in.read(reinterpret_cast<char*>(into), static_cast<std::streamsize>(size));
    // A read that meets the end of the file leaves gcount below size, so a file cut shorter than
    // its listing gives false.
    return handle_->in.gcount() == static_cast<std::streamsize>(size);
}

#else

// Owns the descriptor, and the destructor closes it, so each early return in Open after a
// successful ::open closes the file when the unique_ptr drops the Handle.
struct RecordingFile::Handle {
    int fd = -1;
    ~Handle()
    {
        if (fd >= 0) ::close(fd);
    }
};

std::unique_ptr<RecordingFile> RecordingFile::Open(const std::string& path, std::string* reason)
{
    auto handle = std::make_unique<Handle>();
    // Non-blocking: opening a FIFO for reading would wait for a writer.
    handle->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (handle->fd < 0) {
        Refuse(reason, std::string("cannot be opened: ") + std::strerror(errno));
        return nullptr;
    }
    struct stat status {};
    if (::fstat(handle->fd, &status) != 0) {
        Refuse(reason, std::string("cannot be read: ") + std::strerror(errno));
        return nullptr;
    }
    if (!S_ISREG(status.st_mode)) {
        Refuse(reason, "not a regular file");
        return nullptr;
    }
    return std::unique_ptr<RecordingFile>(new RecordingFile(std::move(handle)));
}

std::optional<std::uint64_t> RecordingFile::Size() const
{
    struct stat status {};
    // A negative st_size is treated like a failed fstat.
    if (::fstat(handle_->fd, &status) != 0 || status.st_size < 0) return std::nullopt;
    return static_cast<std::uint64_t>(status.st_size);
}

bool RecordingFile::ReadAt(std::uint64_t offset, std::size_t size, std::uint8_t* into) const
{
    // pread may return fewer bytes than asked, so the loop moves offset and destination on until
    // all are in: asked for 100 and given 60, the next call asks for 40 at offset + 60.
    while (size > 0) {
        if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
        const ssize_t got = ::pread(handle_->fd, into, size, static_cast<off_t>(offset));
        // An interrupted call is retried at the same offset.
        if (got < 0 && errno == EINTR) continue;
        // Nothing more: the file ends before the bytes asked for.
        if (got <= 0) return false;
        into += got;
        size -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

#endif

RecordingFile::RecordingFile(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}

RecordingFile::~RecordingFile() = default;

// The vector is sized to the length Size gives; if the file shrinks before the read, ReadAt fails
// instead of leaving stale bytes at the end.
bool RecordingFile::ReadAll(std::vector<std::uint8_t>* bytes, std::string* reason) const
{
    const std::optional<std::uint64_t> size = Size();
    if (!size) return Refuse(reason, "cannot be read");
    // The second test matters where size_t is narrower than 64 bits.
    if (*size > kMostBytes || *size > std::numeric_limits<std::size_t>::max())
        return Refuse(reason, "larger than 1 GiB");
    bytes->resize(static_cast<std::size_t>(*size));
    if (!ReadAt(0, bytes->size(), bytes->data())) return Refuse(reason, "cannot be read");
    return true;
}

}  // namespace capture::demo
