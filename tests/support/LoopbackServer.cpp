#include "support/LoopbackServer.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <stdexcept>

namespace {

// Set by serve on the accepting thread, so readRequest records into the server owning that thread;
// on any other thread it stays null and nothing is recorded.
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
    // The head is lowered so the header name matches in any case; 17 is the length of
    // "\r\ncontent-length:", so stoul starts right after the colon and skips the spaces before the
    // number. A head without the header gives 0.
    const auto at = lower.find("\r\ncontent-length:");
    return at == std::string::npos ? 0 : std::stoul(lower.substr(at + 17));
}

} // namespace

bool Connection::readable(int timeoutMs) const
{
    // SSL may already hold decrypted bytes that poll on the socket cannot see, so those count as
    // readable first.
    return (ssl_ && SSL_pending(ssl_) > 0) || waitReadable(fd_, timeoutMs);
}

long Connection::receive(char* buffer, std::size_t size)
{
    return ssl_ ? SSL_read(ssl_, buffer, int(size)) : long(::recv(fd_, buffer, size, 0));
}

std::string Connection::readRequest()
{
    std::string data;
    char buffer[4096];
    std::size_t wanted = std::string::npos;
    // wanted stays npos until the blank line arrives, then becomes the head plus its body: a blank
    // line found at index 56 with Content-Length 10 gives 56 + 4 + 10 = 70 bytes. The 100 ms polls
    // let stopping_ end a wait; end of stream or an error also stops it.
    while (!stopping_ && data.size() < wanted) {
        if (!readable(100))
            continue;
        const long got = receive(buffer, sizeof buffer);
        if (got <= 0)
            break;
        data.append(buffer, std::size_t(got));
        const auto headEnd = data.find("\r\n\r\n");
        // Computed only once, the first time the blank line is seen, so later body bytes cannot
        // change it.
        if (headEnd != std::string::npos && wanted == std::string::npos)
            wanted = headEnd + 4 + contentLength(data.substr(0, headEnd));
    }
    if (currentServer && !data.empty())
        currentServer->record(data);
    return data;
}

void Connection::send(std::string_view bytes)
{
    while (!bytes.empty()) {
        // SSL_write takes an int length, so each call is capped at 1 << 30 bytes; partial writes
        // loop, and a failed write silently abandons the rest.
        const long sent = ssl_ ? SSL_write(ssl_, bytes.data(), int(std::min<std::size_t>(bytes.size(), 1 << 30)))
                               : long(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL));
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
    // A zero linger makes the close in serve send a reset instead of an orderly end.
    linger hard{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
}

namespace {

std::shared_ptr<SSL_CTX> serverContext(const TlsIdentity& identity)
{
    // OpenSSL writes to the socket without MSG_NOSIGNAL; a client that hangs up must not end the test.
    std::signal(SIGPIPE, SIG_IGN);
    std::shared_ptr<SSL_CTX> context(SSL_CTX_new(TLS_server_method()), &SSL_CTX_free);
    if (!context || SSL_CTX_use_certificate_chain_file(context.get(), identity.certificateFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context.get(), identity.keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
        throw std::runtime_error("cannot load the server certificate");
    return context;
}

} // namespace

LoopbackServer::LoopbackServer(Handler handler, const std::optional<TlsIdentity>& tls)
    : handler_(std::move(handler)), tls_(tls ? serverContext(*tls) : nullptr)
{
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The zeroed address asks for port 0, so the kernel picks a free port and getsockname reads it
    // back into address.
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer()
{
    // The accept loop polls every 50 ms, so join returns after that plus whatever handler is
    // running; the listener is closed only after the thread is gone.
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
        // Counted before serving, so waitForConnections sees a client even while its handler still
        // blocks.
        countConnection();
        // Served inline: a second client waits in the listen backlog of 16 until this one closes.
        serveOne(fd);
        ::close(fd);
    }
}

void LoopbackServer::serveOne(int fd)
{
    if (!tls_) {
        Connection connection(fd, stopping_);
        handler_(connection);
        return;
    }
    // A client that rejects the certificate ends the handshake; one that stalls is given up after a while.
    const timeval handshakeTimeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &handshakeTimeout, sizeof handshakeTimeout);
    const std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(tls_.get()), &SSL_free);
    if (!ssl || SSL_set_fd(ssl.get(), fd) != 1 || SSL_accept(ssl.get()) != 1) {
        ++failedHandshakes_;
        // Clearing the error queue keeps a failed handshake's errors from showing up in later
        // OpenSSL calls on this thread.
        ERR_clear_error();
        return;
    }
    Connection connection(fd, stopping_, ssl.get());
    handler_(connection);
    SSL_shutdown(ssl.get());
    ERR_clear_error();
}

void LoopbackServer::countConnection()
{
    {
        const std::lock_guard lock(mutex_);
        ++connections_;
    }
    connected_.notify_all();
}

void LoopbackServer::record(std::string request)
{
    const std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
}

std::string LoopbackServer::host() const
{
    return "127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> LoopbackServer::requests() const
{
    const std::lock_guard lock(mutex_);
    return requests_;
}

int LoopbackServer::connections() const
{
    const std::lock_guard lock(mutex_);
    return connections_;
}

bool LoopbackServer::waitForConnections(int count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    return connected_.wait_for(lock, timeout, [&] { return connections_ >= count; });
}

namespace {

std::string httpResponse(int status, std::string_view contentType, std::string_view body)
{
    // HTTP/1.0 with Content-Length, so the client reads exactly the body and the close in serve
    // ends the exchange.
    std::string response = "HTTP/1.0 " + std::to_string(status) + " Answer\r\n";
    if (!contentType.empty())
        response += "Content-Type: " + std::string(contentType) + "\r\n";
    return response + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

} // namespace

LoopbackServer::Handler LoopbackServer::answering(int status, std::string_view contentType, std::string_view body)
{
    return [response = httpResponse(status, contentType, body)](Connection& c) {
        c.readRequest();
        c.send(response);
    };
}

LoopbackServer::Handler LoopbackServer::answeringAfter(std::chrono::milliseconds delay, std::string_view body)
{
    return [response = httpResponse(200, "text/plain; charset=utf-8", body), delay](Connection& c) {
        c.readRequest();
        c.pause(delay);
        c.send(response);
    };
}

std::string LoopbackServer::unusedHost()
{
    // The temporary server is destroyed at once, so the returned host names a port that nothing
    // listens on afterwards.
    return LoopbackServer(answering(200, "", "")).host();
}

std::string LoopbackServer::bodyOf(const std::string& request)
{
    const auto headEnd = request.find("\r\n\r\n");
    // A request without a blank line has no body, so "" is returned.
    return headEnd == std::string::npos ? std::string() : request.substr(headEnd + 4);
}
