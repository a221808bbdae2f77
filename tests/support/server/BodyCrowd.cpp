/*
 * Opens many nonblocking loopback connections that each post one form body, all fed by a single
 * sender thread. The thread first uses poll to push every connection up to its header plus atOnce
 * bytes. It stops after a second with no progress, sets atOnceDone_ under the mutex, then trickles
 * the rest at bytesPerSecond until the destructor sets stopping_. All bodies are read from one
 * shared buffer, so each member keeps only its offset.
 */
#include "tests/support/server/BodyCrowd.h"

#include "tests/support/server/OpenFiles.h"
#include "tests/support/server/RawConnection.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;

// Every body is a prefix of this buffer: a fixed form start padded with 'x' to exactly 1 MiB.
const std::string Body = [] {
    const std::string start = "Tagare=%C5sa&Email=kund%40exempel.se&Pad=";
    return start + std::string(1024 * 1024 - start.size(), 'x');
}();

std::string headerOf(std::size_t bodyBytes)
{
    return "POST /Morkel.asp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
           "Content-Length: " +
           std::to_string(bodyBytes) + "\r\n\r\n";
}

} // namespace

BodyCrowd::BodyCrowd(int port, const std::vector<std::string>& sources, const Shape& shape) : shape_(shape)
{
    if (shape.bodyBytes > Body.size())
        throw std::invalid_argument("a crowd's body is at most 1 MiB");
    // Each connection needs one descriptor, plus 1024 to spare for the rest of the process.
    allowOpenFiles(shape.connections + 1024);
    for (std::size_t i = 0; i < shape.connections; ++i) {
        // Sources are used in turn: with 3 sources, connection 4 binds from sources[1].
        const int fd = connectToLoopback(port, 120, false, sources[i % sources.size()]);
        if (fd < 0)
            throw std::runtime_error("a crowd's connection could not connect");
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        // A body counts as sent once the server has taken all but a window of it, not once this side's kernel
        // holds it: with the usual megabytes of send buffer a server that reads nothing would seem to take it all.
        const int sendBuffer = 4096;
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
        members_.push_back({fd, headerOf(shape.bodyBytes)});
    }
    sender_ = std::thread([this] { run(); });
}

BodyCrowd::~BodyCrowd()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    sender_.join();
    for (const Member& member : members_)
        close(member.fd);
}

// Sends up to `upTo` bytes of header and body in all; false once the server closed the connection.
bool BodyCrowd::sendSome(Member& member, std::size_t upTo)
{
    while (!member.closed && member.sent < upTo) {
        const std::size_t headerBytes = member.header.size();
        const char* from =
            member.sent < headerBytes ? member.header.data() + member.sent : Body.data() + (member.sent - headerBytes);
        // Inside the header, only the rest of the header is offered, so one send never spans
        // header and body. Past the header, the body offset is sent minus the header size.
        const std::size_t most = member.sent < headerBytes ? headerBytes - member.sent : upTo - member.sent;
        const ssize_t n = send(member.fd, from, std::min(most, upTo - member.sent), MSG_NOSIGNAL);
        if (n > 0)
            member.sent += std::size_t(n);
        else if (errno == EAGAIN || errno == EWOULDBLOCK)
            return true;
        else
            member.closed = true;
    }
    return !member.closed;
}

void BodyCrowd::run()
{
    // Every header has the same length because all share bodyBytes, so the first one's size holds
    // for each member.
    const std::size_t headerBytes = members_.empty() ? 0 : members_.front().header.size();
    const std::size_t atOnce = headerBytes + shape_.atOnce;
    auto lastProgress = Clock::now();
    while (true) {
        std::vector<pollfd> waiting;
        std::vector<Member*> who;
        for (Member& member : members_)
            if (!member.closed && member.sent < atOnce) {
                waiting.push_back({member.fd, POLLOUT, 0});
                who.push_back(&member);
            }
        // Also ends when a second has passed with no byte taken and no connection closed, so a
        // server that stops reading cannot stall the crowd.
        if (waiting.empty() || Clock::now() - lastProgress > std::chrono::seconds(1))
            break;
        if (poll(waiting.data(), waiting.size(), 100) > 0)
            for (std::size_t i = 0; i < waiting.size(); ++i)
                if (waiting[i].revents != 0) {
                    const std::size_t before = who[i]->sent;
                    sendSome(*who[i], atOnce);
                    if (who[i]->sent != before || who[i]->closed)
                        lastProgress = Clock::now();
                }
    }
    std::unique_lock lock(mutex_);
    atOnceDone_ = true;
    changed_.notify_all();
    const auto trickleStart = Clock::now();
    // Every 100 ms, each member is topped up to what the elapsed time allows. At 1000 bytes per
    // second and 2.5 s in, that is atOnce + 2500 bytes, capped at the full request. The sending
    // happens with the mutex held.
    while (!changed_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopping_; })) {
        if (shape_.bytesPerSecond == 0)
            continue;
        const auto elapsed = std::chrono::duration<double>(Clock::now() - trickleStart).count();
        const std::size_t due = atOnce + std::size_t(elapsed * double(shape_.bytesPerSecond));
        for (Member& member : members_)
            sendSome(member, std::min(due, headerBytes + shape_.bodyBytes));
    }
}

std::size_t BodyCrowd::waitUntilSentAtOnce()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return atOnceDone_; });
    std::size_t sent = 0;
    for (const Member& member : members_)
        sent += member.sent - std::min(member.sent, member.header.size());
    return sent;
}

std::size_t BodyCrowd::closed()
{
    const std::lock_guard lock(mutex_);
    std::size_t closed = 0;
    for (Member& member : members_) {
        char byte;
        const ssize_t n = recv(member.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        // A peek of 0 bytes means the server closed its side. Any error other than would-block
        // also counts as closed, and pending data counts as open.
        closed += member.closed || n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }
    return closed;
}
