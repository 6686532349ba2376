// A file's bytes in memory, read once and owned by one object. On Linux the
// file is mapped read-only (MAP_PRIVATE): its pages are the file's cache,
// shared and given back under memory pressure, not the program's own memory.
// Elsewhere it is read into a buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace capture::demo {

class MappedFile {
public:
    // The file's bytes; null, with the reason (one line) in reason, when it
    // cannot be read.
    static std::unique_ptr<MappedFile> Open(const std::string& path, std::string* reason);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    MappedFile() = default;

    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    bool mapped_ = false;
    std::vector<std::uint8_t> read_;  // where the file is read rather than mapped
};

}  // namespace capture::demo
