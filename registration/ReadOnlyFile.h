#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

// A file opened for reading only, never written, locked or created. Only a regular file opens: a directory,
// a pipe or a device under the name counts as no file, so reading cannot block. The platform's own file.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const std::filesystem::path& path);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    bool isOpen() const;
    // Reads up to `size` bytes into `buffer`; returns how many, 0 at the end of the file or on an error.
    std::size_t read(char* buffer, std::size_t size);

private:
    std::intptr_t handle_;
};
