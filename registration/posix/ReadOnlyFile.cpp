/*
 * Implements ReadOnlyFile with a POSIX descriptor kept in the intptr_t handle, -1 meaning no file.
 * A missing path gives a closed object whose reads return 0; any other open failure, or a path
 * that is not a regular file, throws FileUnreadable.
 */
#include "registration/ReadOnlyFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

constexpr std::intptr_t NoFile = -1;

// Non-blocking, so that opening a FIFO cannot wait for a writer; only a regular file is kept open.
std::intptr_t openRegularFile(const std::filesystem::path& path)
{
    // O_CLOEXEC keeps the descriptor from child processes, and O_NOCTTY stops a terminal from
    // becoming the controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        // Only ENOENT counts as a missing file; any other error, such as EACCES, throws.
        if (errno == ENOENT)
            return NoFile;
        throw FileUnreadable(path, std::string("cannot be opened: ") + std::strerror(errno));
    }
    struct stat info {};
    // The descriptor is closed before throwing, because the constructor does not complete and the
    // destructor will not run.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        throw FileUnreadable(path, "is not a regular file");
    }
    return fd;
}

} // namespace

ReadOnlyFile::ReadOnlyFile(const std::filesystem::path& path) : path_(path), handle_(openRegularFile(path)) {}

ReadOnlyFile::~ReadOnlyFile()
{
    if (isOpen())
        ::close(int(handle_));
}

bool ReadOnlyFile::isOpen() const { return handle_ != NoFile; }

std::size_t ReadOnlyFile::read(char* buffer, std::size_t size)
{
    if (!isOpen())
        return 0;
    ssize_t got;
    do
        got = ::read(int(handle_), buffer, size);
    while (got < 0 && errno == EINTR);
    if (got < 0)
        throw FileUnreadable(path_, std::string("reading failed: ") + std::strerror(errno));
    return std::size_t(got);
}
