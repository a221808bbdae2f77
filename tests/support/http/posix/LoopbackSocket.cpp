/*
 * POSIX version of loopback_socket, where a Socket is a file descriptor widened to intptr_t and
 * None marks failure. Descriptors are opened close-on-exec so that spawned child processes do not
 * inherit them.
 */
#include "tests/support/http/LoopbackSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace loopback_socket {

Socket listenOnLoopback(int& port)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, so bind picks an ephemeral port, which getsockname then reads back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 16) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // If any step fails, the descriptor is closed and port is left untouched.
        if (listener >= 0)
            ::close(listener);
        return None;
    }
    port = ntohs(address.sin_port);
    return listener;
}

Socket accept(Socket listener)
{
    const int socket = ::accept4(int(listener), nullptr, nullptr, SOCK_CLOEXEC);
    return socket < 0 ? None : socket;
}

bool waitReadable(Socket socket, int timeoutMs)
{
    pollfd p{int(socket), POLLIN, 0};
    // Returns false on a timeout (0) and on an error (-1).
    return ::poll(&p, 1, timeoutMs) > 0;
}

long receive(Socket socket, char* buffer, std::size_t size) { return long(::recv(int(socket), buffer, size, 0)); }

long send(Socket socket, const char* bytes, std::size_t size)
{
    return long(::send(int(socket), bytes, size, MSG_NOSIGNAL));
}

void resetOnClose(Socket socket)
{
    // Linger on with a zero timeout makes close send a reset.
    linger hard{1, 0};
    ::setsockopt(int(socket), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
}

void limitReceiveTime(Socket socket, int seconds)
{
    // After this, recv fails once it has waited that many seconds.
    const timeval limit{seconds, 0};
    ::setsockopt(int(socket), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

void close(Socket socket) { ::close(int(socket)); }

} // namespace loopback_socket
