#include "support/LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace {

thread_local LoopbackServer* currentServer = nullptr;

bool waitReadable(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) > 0;
}

std::size_t contentLength(const std::string& head)
{
    std::string lower(head);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const auto at = lower.find("\r\ncontent-length:");
    return at == std::string::npos ? 0 : std::stoul(lower.substr(at + 17));
}

} // namespace

std::string Connection::readRequest()
{
    std::string data;
    char buffer[4096];
    std::size_t wanted = std::string::npos;
    while (!stopping_ && data.size() < wanted) {
        if (!waitReadable(fd_, 100))
            continue;
        const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        data.append(buffer, std::size_t(got));
        const auto headEnd = data.find("\r\n\r\n");
        if (headEnd != std::string::npos && wanted == std::string::npos)
            wanted = headEnd + 4 + contentLength(data.substr(0, headEnd));
    }
    if (currentServer)
        currentServer->record(data);
    return data;
}

void Connection::send(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return;
        bytes.remove_prefix(std::size_t(sent));
    }
}

void Connection::pause(std::chrono::milliseconds duration)
{
    const auto until = std::chrono::steady_clock::now() + duration;
    while (!stopping_ && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void Connection::reset()
{
    linger hard{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
}

LoopbackServer::LoopbackServer(Handler handler) : handler_(std::move(handler))
{
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer()
{
    stopping_ = true;
    thread_.join();
    ::close(listener_);
}

void LoopbackServer::serve()
{
    currentServer = this;
    while (!stopping_) {
        if (!waitReadable(listener_, 50))
            continue;
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        ++connections_;
        Connection connection(fd, stopping_);
        handler_(connection);
        ::close(fd);
    }
}

void LoopbackServer::record(std::string request)
{
    const std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
}

QString LoopbackServer::host() const
{
    return QStringLiteral("127.0.0.1:%1").arg(port_);
}

std::vector<std::string> LoopbackServer::requests() const
{
    const std::lock_guard lock(mutex_);
    return requests_;
}

LoopbackServer::Handler LoopbackServer::answering(int status, std::string_view contentType, std::string_view body)
{
    std::string response = "HTTP/1.0 " + std::to_string(status) + " Answer\r\n";
    if (!contentType.empty())
        response += "Content-Type: " + std::string(contentType) + "\r\n";
    response += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
    return [response](Connection& c) {
        c.readRequest();
        c.send(response);
    };
}

LoopbackServer::Handler LoopbackServer::answeringAfter(std::chrono::milliseconds delay, std::string_view body)
{
    const Handler answer = answering(200, "text/plain; charset=utf-8", body);
    return [answer, delay](Connection& c) {
        c.pause(delay);
        answer(c);
    };
}

std::string LoopbackServer::bodyOf(const std::string& request)
{
    const auto headEnd = request.find("\r\n\r\n");
    return headEnd == std::string::npos ? std::string() : request.substr(headEnd + 4);
}
