/*
 * Whole exchanges over a loopback socket: one request sent and its answer read until close, or an
 * endless send from a second thread while this one reads the answer; statusOf reads the status
 * code from the answer.
 */
#include "tests/support/server/RawExchange.h"

#include "tests/support/server/RawConnection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <thread>

RawAnswer rawExchange(int port, const std::string& bytes)
{
    RawAnswer answer;
    const int fd = connectToLoopback(port, 10);
    if (fd < 0)
        return answer;
    // The answer is read only when the whole request went out in one send; otherwise `bytes` stays
    // empty and `closed` false.
    if (send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size()))
        answer.bytes = receiveUntilClosed(fd, answer.closed);
    close(fd);
    return answer;
}

EndlessAnswer endlessExchange(int port, const std::string& start, const std::string& filler, std::size_t most)
{
    EndlessAnswer result;
    const int fd = connectToLoopback(port, 30, true);
    if (fd < 0)
        return result;
    std::atomic<bool> closed{false};
    std::thread sender([&] {
        std::string piece = start;
        while (!closed && result.sent < most) {
            const ssize_t n = send(fd, piece.data(), piece.size(), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            result.sent += std::size_t(n);
            piece = piece.substr(std::size_t(n));
            // Keeps at least 64 KiB ready for the next send.
            while (piece.size() < 64 * 1024)
                piece += filler;
        }
    });
    result.answer.bytes = receiveUntilClosed(fd, result.answer.closed);
    closed = true;
    // Wakes the sender if it is blocked in send, so the join returns.
    shutdown(fd, SHUT_RDWR);
    sender.join();
    close(fd);
    return result;
}

int statusOf(const std::string& bytes)
{
    // In "HTTP/1.1 404 Not Found" the three characters from index 9 are "404".
    return bytes.starts_with("HTTP/1.") && bytes.size() > 12 ? std::stoi(bytes.substr(9, 3)) : 0;
}
