#include "registration/ReadOnlyFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Non-blocking, so that opening a FIFO cannot wait for a writer; only a regular file is kept open.
int openRegularFile(const std::filesystem::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat info {};
    if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

ReadOnlyFile::ReadOnlyFile(const std::filesystem::path& path) : handle_(openRegularFile(path)) {}

ReadOnlyFile::~ReadOnlyFile()
{
    if (handle_ >= 0)
        ::close(int(handle_));
}

bool ReadOnlyFile::isOpen() const { return handle_ >= 0; }

std::size_t ReadOnlyFile::read(char* buffer, std::size_t size)
{
    if (handle_ < 0)
        return 0;
    ssize_t got;
    do
        got = ::read(int(handle_), buffer, size);
    while (got < 0 && errno == EINTR);
    return got > 0 ? std::size_t(got) : 0;
}
