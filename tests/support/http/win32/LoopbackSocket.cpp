/*
 * Winsock version of loopback_socket, where a SOCKET is stored in the intptr_t Socket and None
 * marks failure. Winsock is started lazily by listenOnLoopback. The other calls act on sockets
 * that came from that listener.
 */
#include "tests/support/http/LoopbackSocket.h"

#include <winsock2.h>

#include <algorithm>
#include <climits>

namespace loopback_socket {

namespace {

SOCKET handle(Socket socket) { return SOCKET(socket); }

bool startWinsock()
{
    // This static is initialised only once, thread-safely, so a failed start is remembered and
    // every later listen returns None.
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

// recv and send take an int length, so larger sizes are clamped to INT_MAX and the call moves at
// most that many bytes, leaving the caller to loop.
int chunk(std::size_t size) { return int(std::min<std::size_t>(size, INT_MAX)); }

} // namespace

Socket listenOnLoopback(int& port)
{
    if (!startWinsock())
        return None;
    const SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (listener == INVALID_SOCKET || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 16) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listener != INVALID_SOCKET)
            ::closesocket(listener);
        return None;
    }
    port = ntohs(address.sin_port);
    return Socket(listener);
}

Socket accept(Socket listener)
{
    const SOCKET socket = ::accept(handle(listener), nullptr, nullptr);
    return socket == INVALID_SOCKET ? None : Socket(socket);
}

bool waitReadable(Socket socket, int timeoutMs)
{
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(handle(socket), &readable);
    // Splits milliseconds into a timeval: 1500 becomes {1, 500000}. Winsock ignores select's first
    // argument.
    timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    return ::select(0, &readable, nullptr, nullptr, &limit) > 0;
}

long receive(Socket socket, char* buffer, std::size_t size) { return ::recv(handle(socket), buffer, chunk(size), 0); }

long send(Socket socket, const char* bytes, std::size_t size) { return ::send(handle(socket), bytes, chunk(size), 0); }

void resetOnClose(Socket socket)
{
    // Same reset-on-close effect as the POSIX version: linger on with a zero timeout.
    const linger hard{1, 0};
    ::setsockopt(handle(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard), sizeof hard);
}

void limitReceiveTime(Socket socket, int seconds)
{
    // On Winsock, SO_RCVTIMEO is a DWORD in milliseconds rather than a timeval, so 2 seconds
    // becomes 2000.
    const DWORD limit = DWORD(seconds) * 1000;
    ::setsockopt(handle(socket), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
}

void close(Socket socket) { ::closesocket(handle(socket)); }

} // namespace loopback_socket
