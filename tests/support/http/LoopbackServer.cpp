/*
 * Runs a small HTTP server on a loopback port for tests, optionally over TLS with OpenSSL. One
 * thread accepts connections one at a time and hands each to the handler through a Connection.
 * Connections share the server's stopping_ flag, so reads, pauses and waits end soon after the
 * destructor sets it. Requests and the connection count are kept under a mutex.
 */
#include "tests/support/http/LoopbackServer.h"

#ifdef LOOPBACK_SERVER_TLS
#include <openssl/err.h>
#include <openssl/ssl.h>
#endif

#include <algorithm>
#include <cctype>
#include <csignal>
#include <stdexcept>

namespace {

// Set by serve on the server's own thread, so readRequest, which only holds a Connection, records
// into the right server; on other threads it stays null and nothing is recorded.
thread_local LoopbackServer* currentServer = nullptr;

std::size_t contentLength(const std::string& head)
{
    std::string lower(head);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // Searching for the name after a line break skips the request line. 17 is the length of that
    // search text, so stoul starts right after the colon and skips spaces. Without the header the
    // length is 0.
    const auto at = lower.find("\r\ncontent-length:");
    return at == std::string::npos ? 0 : std::stoul(lower.substr(at + 17));
}

} // namespace

#ifdef LOOPBACK_SERVER_TLS
bool Connection::readable(int timeoutMs) const
{
    // Bytes OpenSSL has already decrypted no longer show on the socket, so they are checked first;
    // otherwise the wait could time out with data ready.
    return (ssl_ && SSL_pending(ssl_) > 0) || loopback_socket::waitReadable(socket_, timeoutMs);
}

long Connection::receive(char* buffer, std::size_t size)
{
    return ssl_ ? SSL_read(ssl_, buffer, int(size)) : loopback_socket::receive(socket_, buffer, size);
}

namespace {

long sendOver(SSL* ssl, loopback_socket::Socket socket, std::string_view bytes)
{
    // SSL_write takes an int length, so at most 1 GiB goes per call and send loops for the rest.
    return ssl ? SSL_write(ssl, bytes.data(), int(std::min<std::size_t>(bytes.size(), 1 << 30)))
               : loopback_socket::send(socket, bytes.data(), bytes.size());
}

} // namespace
#else
bool Connection::readable(int timeoutMs) const { return loopback_socket::waitReadable(socket_, timeoutMs); }

long Connection::receive(char* buffer, std::size_t size) { return loopback_socket::receive(socket_, buffer, size); }

namespace {

long sendOver(SSL*, loopback_socket::Socket socket, std::string_view bytes)
{
    return loopback_socket::send(socket, bytes.data(), bytes.size());
}

} // namespace
#endif

std::string Connection::readRequest()
{
    std::string data;
    char buffer[4096];
    std::size_t wanted = std::string::npos;
    // Reads until the head plus its Content-Length is in. A head ending at offset 40 with
    // Content-Length 12 gives wanted = 40 + 4 + 12 = 56. The 100 ms poll keeps stopping_ checked.
    while (!stopping_ && data.size() < wanted) {
        if (!readable(100))
            continue;
        const long got = receive(buffer, sizeof buffer);
        if (got <= 0)
            break;
        data.append(buffer, std::size_t(got));
        const auto headEnd = data.find("\r\n\r\n");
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
        const long sent = sendOver(ssl_, socket_, bytes);
        if (sent <= 0)
            return;
        bytes.remove_prefix(std::size_t(sent));
    }
}

void Connection::pause(std::chrono::milliseconds duration)
{
    const auto until = std::chrono::steady_clock::now() + duration;
    // Sleeping in 5 ms steps lets a long stall end soon after the server starts stopping.
    while (!stopping_ && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void Connection::reset() { loopback_socket::resetOnClose(socket_); }

bool Connection::closedByClient(std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    while (!stopping_ && std::chrono::steady_clock::now() < until) {
        // Any bytes read are discarded; end of stream or an error counts as closed, while a
        // timeout or stopping gives false.
        if (readable(10) && receive(buffer, sizeof buffer) <= 0)
            return true;
    }
    return false;
}

namespace {

#ifdef LOOPBACK_SERVER_TLS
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
#else
std::shared_ptr<struct ssl_ctx_st> serverContext(const TlsIdentity&)
{
    throw std::runtime_error("this test support is built without TLS");
}
#endif

} // namespace

LoopbackServer::LoopbackServer(Handler handler, const std::optional<TlsIdentity>& tls)
    : handler_(std::move(handler)), tls_(tls ? serverContext(*tls) : nullptr)
{
    // The TLS context is built before listening, so a bad certificate throws before any thread
    // starts; the thread starts last, once the listener is valid.
    listener_ = loopback_socket::listenOnLoopback(port_);
    if (listener_ == loopback_socket::None)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    thread_ = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer()
{
    // Set before join so that the accept poll and any running handler's waits end; the listener
    // closes only after serve has stopped using it.
    stopping_ = true;
    thread_.join();
    loopback_socket::close(listener_);
}

void LoopbackServer::serve()
{
    currentServer = this;
    while (!stopping_) {
        if (!loopback_socket::waitReadable(listener_, 50))
            continue;
        const loopback_socket::Socket socket = loopback_socket::accept(listener_);
        if (socket == loopback_socket::None)
            continue;
        // Counted before the handler runs, so waitForConnections wakes while the connection is
        // still open; later clients are not accepted until this handler returns.
        countConnection();
        serveOne(socket);
        loopback_socket::close(socket);
    }
}

void LoopbackServer::serveOne(loopback_socket::Socket socket)
{
    if (!tls_) {
        Connection connection(socket, stopping_);
        handler_(connection);
        return;
    }
#ifdef LOOPBACK_SERVER_TLS
    // A client that rejects the certificate ends the handshake; one that stalls is given up after a while.
    loopback_socket::limitReceiveTime(socket, 5);
    const std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(tls_.get()), &SSL_free);
    if (!ssl || SSL_set_fd(ssl.get(), int(socket)) != 1 || SSL_accept(ssl.get()) != 1) {
        ++failedHandshakes_;
        // Clearing OpenSSL's per-thread error queue keeps this failure out of the next
        // connection's calls.
        ERR_clear_error();
        return;
    }
    Connection connection(socket, stopping_, ssl.get());
    handler_(connection);
    SSL_shutdown(ssl.get());
    ERR_clear_error();
#endif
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

std::string LoopbackServer::host() const { return "127.0.0.1:" + std::to_string(port_); }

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
    // Example: 404, "text/html", "<x>" gives "HTTP/1.0 404 Answer", a Content-Type line,
    // "Content-Length: 3", an empty line and "<x>"; an empty content type leaves its line out.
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

// The temporary server is destroyed at the end of this statement, so the port it had is free again
// when the host is returned.
std::string LoopbackServer::unusedHost() { return LoopbackServer(answering(200, "", "")).host(); }

std::string LoopbackServer::bodyOf(const std::string& request)
{
    const auto headEnd = request.find("\r\n\r\n");
    // Everything after the first blank line; empty when the request has none.
    return headEnd == std::string::npos ? std::string() : request.substr(headEnd + 4);
}
