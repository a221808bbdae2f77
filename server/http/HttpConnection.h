#pragma once

#include "server/http/BodyBudget.h"
#include "server/http/ClientTable.h"
#include "server/http/Refusals.h"
#include "server/http/RequestTimeLimits.h"
#include "server/http/ServerRequest.h"

#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

// What the connections of one service count, for the metrics: atomic, so that counting takes no lock.
struct ConnectionFigures {
    std::atomic<std::uint64_t> accepted{0};
    std::atomic<std::int64_t> open{0};
    std::atomic<std::int64_t> bodyBytesHeld{0}; // of the bodies being read or answered now
};

// What a connection needs from its server: the limits, the handler, the log and where to count.
struct HttpService {
    // Each client's connections and registrations, the room for bodies, and who was turned away.
    ClientTable& clients;
    BodyBudget& bodies;
    Refusals& refusals;
    const TrustedProxies& trustedProxies;
    std::size_t keptBodyBytes;       // a longer body reaches the handler cut, with tooLarge set
    std::uint64_t mostBodyBytesRead; // past this the request is answered as too large and the connection closed
    RequestTimeLimits timeLimits;
    // Answers a request by calling `respond` once, from any thread, at once or later.
    std::function<void(const ServerRequest&, std::function<void(ServerResponse)> respond)> handle;
    // Each answer as it leaves; `refused` is RateLimit or BodyBudget for a request turned away by its client's
    // limits, which the refusals count instead of a line each.
    std::function<void(const std::string& remoteAddress, const std::string& method, const std::string& target,
                       int status, Refusal refused)>
        log;
    ConnectionFigures* figures = nullptr; // nothing counted when null
};

// Serves one accepted connection on the server's event loop: requests one after another while the client
// keeps the connection, each handed to the service and answered once the service responds. Every wait has a
// deadline, so a client that sends nothing holds a socket for a while but never a thread; what a connection
// buffers is bounded, so that no request, however long a line of it, grows the server's memory. A client over
// its limits is turned away: a connection over its client's at once, a registration over its rate read away
// and answered 429, a body that finds no room in the budget within the body's time read away and answered 503.
// Returns at once.
void serveConnection(boost::asio::ip::tcp::socket socket, const HttpService& service);
