/*
 * Keeps one loopback TCP connection open for a test: the constructor connects once, and send,
 * answer and heardFrom share that descriptor until the destructor closes it.
 */
#include "tests/support/RawConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

RawConnection::RawConnection(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0))
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const timeval wait{120, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    connected_ = connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

RawConnection::~RawConnection() { close(fd_); }

bool RawConnection::send(std::string_view bytes) { return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) > 0; }

std::string RawConnection::answer(bool& closed)
{
    std::string bytes;
    char buffer[4096];
    ssize_t n;
    while ((n = recv(fd_, buffer, sizeof buffer, 0)) > 0)
        bytes.append(buffer, std::size_t(n));
    // A 120-second receive timeout leaves closed false; only end of stream or a reset count as
    // closed.
    closed = n == 0 || errno == ECONNRESET;
    return bytes;
}

bool RawConnection::heardFrom() const
{
    char byte;
    const ssize_t n = recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    // False only while nothing has arrived; waiting data, end of stream or any other error all
    // count as heard.
    return n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
}
