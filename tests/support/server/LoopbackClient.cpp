/*
 * Speaks just enough HTTP/1.1 to post a form to /Morkel.asp over one reused socket and read back
 * one answer per post. unread_ keeps bytes received past an answer for the next read. A failure to
 * send or receive drops the connection and returns an Answer with status 0, and the next post
 * reconnects.
 */
#include "tests/support/server/LoopbackClient.h"

#include "registration/Ascii.h"
#include "tests/support/server/RawConnection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <sstream>

namespace {

// The value of header `name` (lower case) in `head`, "" when it is not there.
std::string headerValue(const std::string& head, const std::string& name)
{
    std::istringstream lines(head);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos || asciiLowerCase(line.substr(0, colon)) != name)
            continue;
        std::string value = line.substr(colon + 1);
        // Trims leading spaces, and trailing spaces or the CR that getline leaves:
        // "Content-Length: 12\r" gives "12".
        value.erase(0, value.find_first_not_of(' '));
        while (!value.empty() && (value.back() == '\r' || value.back() == ' '))
            value.pop_back();
        return value;
    }
    return "";
}

} // namespace

LoopbackClient::LoopbackClient(int port, std::string source) : port_(port), source_(std::move(source)) {}

LoopbackClient::~LoopbackClient() { disconnect(); }

void LoopbackClient::disconnect()
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
    unread_.clear();
}

LoopbackClient::Answer LoopbackClient::post(const std::string& body, const std::string& moreHeaders)
{
    // Connects only when no connection is held. A failed connect leaves fd_ at -1, and the check
    // below then returns an empty answer.
    if (fd_ < 0)
        fd_ = connectToLoopback(port_, 120, true, source_);
    const std::string request = "POST /Morkel.asp HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n" + moreHeaders + "\r\n" + body;
    if (fd_ < 0 || send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) {
        disconnect();
        return {};
    }
    return read();
}

LoopbackClient::Answer LoopbackClient::read()
{
    char buffer[4096];
    const auto more = [&] {
        const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        if (n > 0)
            unread_.append(buffer, std::size_t(n));
        return n > 0;
    };
    std::size_t headEnd;
    while ((headEnd = unread_.find("\r\n\r\n")) == std::string::npos)
        if (!more())
            return disconnect(), Answer{};
    // The head keeps the CRLF of its last header line, so headerValue treats that line like the
    // others.
    const std::string head = unread_.substr(0, headEnd + 2);
    const std::string length = headerValue(head, "content-length");
    // Without Content-Length the body is taken as empty.
    const std::size_t bodyBytes = length.empty() ? 0 : std::stoul(length);
    while (unread_.size() < headEnd + 4 + bodyBytes)
        if (!more())
            return disconnect(), Answer{};
    // The status is the three digits after "HTTP/1.x ", so "HTTP/1.1 429 Too Many Requests" gives
    // 429; any other start gives 0.
    Answer answer{head.starts_with("HTTP/1.") && head.size() > 12 ? std::stoi(head.substr(9, 3)) : 0,
                  headerValue(head, "retry-after"), unread_.substr(headEnd + 4, bodyBytes)};
    unread_.erase(0, headEnd + 4 + bodyBytes);
    // The server's Connection: close is honoured, so the next post opens a new connection.
    if (asciiLowerCase(headerValue(head, "connection")) == "close")
        disconnect();
    return answer;
}
