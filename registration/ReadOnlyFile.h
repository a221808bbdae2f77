#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

// Raised when a file exists under the name but cannot be read: it is not a regular file (a directory, a pipe,
// a device), the user may not read it, another program holds it without sharing, or a read fails part-way.
// what() names the file and the reason.
class FileUnreadable : public std::runtime_error {
public:
    FileUnreadable(const std::filesystem::path& file, const std::string& why)
        : std::runtime_error(nameOf(file) + ": " + why)
    {
    }

private:
    static std::string nameOf(const std::filesystem::path& file)
    {
        const std::u8string name = file.u8string();
        return std::string(name.begin(), name.end());
    }
};

// A file opened for reading only, never written, locked or created. The platform's own file.
class ReadOnlyFile {
public:
    // Opens the file; when there is no such file, isOpen() is false. Throws FileUnreadable for any other
    // failure, and for anything but a regular file, which is never kept open, so reading cannot block.
    explicit ReadOnlyFile(const std::filesystem::path& path);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    bool isOpen() const;
    // Reads up to `size` bytes into `buffer`; returns how many, 0 at the end of the file (or when there is no
    // file). Throws FileUnreadable when the read fails.
    std::size_t read(char* buffer, std::size_t size);

private:
    std::filesystem::path path_;
    std::intptr_t handle_;
};
