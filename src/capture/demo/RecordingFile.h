// A recording's file, open for reading. Frames are read out of it when they
// are due, never lent from a mapping: a file cut short or written again while
// it plays would take the mapped pages with it. Only regular files are
// opened, and opening never blocks (a FIFO would wait for a writer).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace capture::demo {

class RecordingFile {
public:
    // The open file; null, with the reason (one line) in reason, when it
    // cannot be opened or is not a regular file.
    static std::unique_ptr<RecordingFile> Open(const std::string& path, std::string* reason);
    ~RecordingFile();
    RecordingFile(const RecordingFile&) = delete;
    RecordingFile& operator=(const RecordingFile&) = delete;

    // Its length now; none when it cannot be told.
    std::optional<std::uint64_t> Size() const;
    // size bytes from offset into `into`; false when the file no longer
    // holds them all or reading failed.
    bool ReadAt(std::uint64_t offset, std::size_t size, std::uint8_t* into) const;
    // All of its bytes as they are now; false, with the reason in reason,
    // when they cannot be read or are more than 1 GiB.
    bool ReadAll(std::vector<std::uint8_t>* bytes, std::string* reason) const;

    struct Handle;

private:
    explicit RecordingFile(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> handle_;
};

}  // namespace capture::demo
