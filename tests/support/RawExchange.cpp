/*
 * Talks to a loopback port with raw bytes. rawExchange sends once and reads until the server
 * closes or ten seconds pass. endlessExchange keeps sending on a second thread while the caller
 * reads, to see how a server answers mid-upload. statusOf reads the code from the reply.
 */
#include "tests/support/RawExchange.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <thread>

RawAnswer rawExchange(int port, const std::string& bytes)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const timeval wait{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    RawAnswer answer;
    // A failed connect or a short send skips reading and returns the default answer.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size())) {
        char buffer[4096];
        ssize_t n;
        while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0)
            answer.bytes.append(buffer, std::size_t(n));
        answer.closed = n == 0 || errno == ECONNRESET;
    }
    close(fd);
    return answer;
}

EndlessAnswer endlessExchange(int port, const std::string& start, const std::string& filler, std::size_t most)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const timeval wait{30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    EndlessAnswer result;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return result;
    std::atomic<bool> closed{false};
    // Each pass keeps the unsent tail and tops it up with filler to at least 64 KiB; it stops once
    // `most` bytes have gone out, a send fails, or the reader has seen the end.
    std::thread sender([&] {
        std::string piece = start;
        while (!closed && result.sent < most) {
            const ssize_t n = send(fd, piece.data(), piece.size(), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            result.sent += std::size_t(n);
            piece = piece.substr(std::size_t(n));
            while (piece.size() < 64 * 1024)
                piece += filler;
        }
    });
    char buffer[4096];
    ssize_t n;
    while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0)
        result.answer.bytes.append(buffer, std::size_t(n));
    result.answer.closed = n == 0 || errno == ECONNRESET;
    closed = true;
    // Shutting down both directions wakes a send blocked on a full buffer, so join does not wait
    // for the 30-second send timeout.
    shutdown(fd, SHUT_RDWR);
    sender.join();
    close(fd);
    return result;
}

int statusOf(const std::string& bytes)
{
    // Example: "HTTP/1.1 413 Too Large" gives 413 from offsets 9 to 11; anything else gives 0.
    return bytes.starts_with("HTTP/1.") && bytes.size() > 12 ? std::stoi(bytes.substr(9, 3)) : 0;
}
