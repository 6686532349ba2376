/*
 * Opens a file once and exposes its bytes through data_ and size_. On Windows the whole file is
 * read into read_. Elsewhere it gets a read-only private mmap, which the destructor unmaps only
 * when mapped_ is set. Every failure returns null with a short reason; on POSIX the reason also
 * carries strerror of the errno saved across close.
 */
#include "MappedFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#ifdef _WIN32
#include <fstream>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace capture::demo {

#ifdef _WIN32

std::unique_ptr<MappedFile> MappedFile::Open(const std::string& path, std::string* reason)
{
    std::ifstream in(std::filesystem::path(path), std::ios::binary | std::ios::ate);
    if (!in) {
        if (reason != nullptr) *reason = "cannot be opened";
        return nullptr;
    }
    std::unique_ptr<MappedFile> file(new MappedFile());
    // The stream was opened at its end (ate), so tellg gives the file's length before the seek
    // back to the start.
    file->read_.resize(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(file->read_.data()),
                 static_cast<std::streamsize>(file->read_.size()))) {
        if (reason != nullptr) *reason = "cannot be read";
        return nullptr;
    }
    file->data_ = file->read_.data();
    file->size_ = file->read_.size();
    return file;
}

MappedFile::~MappedFile() = default;

#else

std::unique_ptr<MappedFile> MappedFile::Open(const std::string& path, std::string* reason)
{
    const auto fail = [&](const char* what) -> std::unique_ptr<MappedFile> {
        if (reason != nullptr) *reason = std::string(what) + ": " + std::strerror(errno);
        return nullptr;
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail("cannot be opened");
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        // close may change errno, so the error is saved and put back before fail formats it.
        const int error = errno;
        ::close(fd);
        errno = error;
        return fail("cannot be read");
    }
    // Directories, pipes and devices are refused, because their st_size is not the length of their
    // contents.
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        if (reason != nullptr) *reason = "not a regular file";
        return nullptr;
    }
    std::unique_ptr<MappedFile> file(new MappedFile());
    file->size_ = static_cast<std::size_t>(status.st_size);
    // An empty file has nothing to map: no bytes, no frame.
    if (file->size_ > 0) {
        void* at = ::mmap(nullptr, file->size_, PROT_READ, MAP_PRIVATE, fd, 0);
        if (at == MAP_FAILED) {
            const int error = errno;
            ::close(fd);
            errno = error;
            return fail("cannot be mapped");
        }
        file->data_ = static_cast<const std::uint8_t*>(at);
        // Only a real mapping is unmapped; an empty file leaves data_ null and mapped_ false.
        file->mapped_ = true;
    }
    // The mapping keeps the file's pages; the descriptor is not needed.
    ::close(fd);
    return file;
}

MappedFile::~MappedFile()
{
    if (mapped_) ::munmap(const_cast<std::uint8_t*>(data_), size_);
}

#endif

}  // namespace capture::demo
