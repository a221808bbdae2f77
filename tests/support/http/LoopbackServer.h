#pragma once

#include "tests/support/http/LoopbackSocket.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using SSL = struct ssl_st;

// One accepted connection of the LoopbackServer, for a handler to script; over TLS when `ssl` is given.
class Connection {
public:
    Connection(loopback_socket::Socket socket, const std::atomic<bool>& stopping, SSL* ssl = nullptr)
        : socket_(socket), stopping_(stopping), ssl_(ssl)
    {
    }

    // Reads the request head and as much body as Content-Length announces; returns the raw bytes.
    std::string readRequest();
    void send(std::string_view bytes);
    // Waits, but returns early when the server shuts down.
    void pause(std::chrono::milliseconds duration);
    // Closes with a TCP reset instead of an orderly end.
    void reset();
    // Waits up to `limit` for the client to close its end; true once it has. Bytes it sends meanwhile are read
    // and dropped.
    bool closedByClient(std::chrono::milliseconds limit);

private:
    bool readable(int timeoutMs) const;
    long receive(char* buffer, std::size_t size);

    loopback_socket::Socket socket_;
    const std::atomic<bool>& stopping_;
    SSL* ssl_;
};

// The PEM files of a server certificate (its chain) and its private key.
struct TlsIdentity {
    std::string certificateFile;
    std::string keyFile;
};

// A real HTTP peer on 127.0.0.1 at an ephemeral port, speaking TLS when given an identity (where the test
// support is built with OpenSSL). Connections are served one after another on a thread of their own by a
// handler; every request read is recorded.
class LoopbackServer {
public:
    using Handler = std::function<void(Connection&)>;

    explicit LoopbackServer(Handler handler, const std::optional<TlsIdentity>& tls = std::nullopt);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::string host() const; // "127.0.0.1:<port>"
    std::vector<std::string> requests() const;
    int connections() const;
    // Waits until `count` connections have been accepted, or `timeout` has passed; false then. A connection is
    // counted when it is accepted, before its handler reads anything: the client's request has arrived,
    // whatever the handler does with it.
    bool waitForConnections(int count, std::chrono::milliseconds timeout) const;
    // Connections whose TLS handshake failed; the handler never saw them.
    int failedHandshakes() const { return failedHandshakes_; }

    // A handler that reads the request and answers with one complete HTTP/1.0 response.
    static Handler answering(int status, std::string_view contentType, std::string_view body);
    // A handler that reads the request and answers only `delay` after it.
    static Handler answeringAfter(std::chrono::milliseconds delay, std::string_view body);

    // "127.0.0.1:<port>" of a port that was just given up, so nothing listens there.
    static std::string unusedHost();

    // The body of a recorded request.
    static std::string bodyOf(const std::string& request);

private:
    void serve();
    void serveOne(loopback_socket::Socket socket);
    void countConnection();
    void record(std::string request);
    friend class Connection;

    loopback_socket::Socket listener_ = loopback_socket::None;
    int port_ = 0;
    Handler handler_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> failedHandshakes_{0};
    std::shared_ptr<struct ssl_ctx_st> tls_;
    mutable std::mutex mutex_;
    mutable std::condition_variable connected_;
    int connections_ = 0;
    std::vector<std::string> requests_;
    std::thread thread_;
};
