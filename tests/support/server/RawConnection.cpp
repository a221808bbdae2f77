/*
 * Plain loopback sockets for tests: connectToLoopback opens one with receive waits,
 * receiveUntilClosed drains it, and RawConnection wraps one with a 120 s wait, for sending by hand
 * and peeking without blocking.
 */
#include "tests/support/server/RawConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

int connectToLoopback(int port, int waitSeconds, bool limitSends, const std::string& source)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    // Binding to `source` before connecting makes the server see the connection come from that
    // loopback address.
    if (inet_pton(AF_INET, source.c_str(), &from.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0) {
        close(fd);
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const timeval wait{waitSeconds, 0};
    // Once the wait runs out, recv fails with EAGAIN instead of blocking on.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    if (limitSends)
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return fd;
    close(fd);
    return -1;
}

std::string receiveUntilClosed(int fd, bool& closed)
{
    std::string bytes;
    char buffer[4096];
    ssize_t n;
    while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0)
        bytes.append(buffer, std::size_t(n));
    // recv gives 0 on an orderly close, while a wait that ran out fails with EAGAIN, so `closed`
    // stays false then.
    closed = n == 0 || errno == ECONNRESET;
    return bytes;
}

RawConnection::RawConnection(int port, const std::string& source)
    : fd_(connectToLoopback(port, 120, false, source)), connected_(fd_ >= 0)
{
}

RawConnection::~RawConnection()
{
    if (fd_ >= 0)
        close(fd_);
}

// MSG_NOSIGNAL turns a write to a closed connection into an error instead of SIGPIPE.
bool RawConnection::send(std::string_view bytes) { return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) > 0; }

std::string RawConnection::answer(bool& closed) { return receiveUntilClosed(fd_, closed); }

bool RawConnection::heardFrom() const
{
    char byte;
    const ssize_t n = recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    // A result of 0 (closed), any data, or an error other than would-block, such as a reset, all
    // count as heard.
    return n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
}

bool RawConnection::answered() const
{
    char byte;
    return recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}
