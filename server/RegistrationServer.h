#pragma once

#include "registration/RegistrationUrl.h"
#include "server/FreeMemory.h"
#include "server/delivery/Deliverer.h"
#include "server/http/BodyBudget.h"
#include "server/http/ClientLimits.h"
#include "server/http/ClientTable.h"
#include "server/http/HttpConnection.h"
#include "server/http/RefusalLog.h"
#include "server/http/Refusals.h"
#include "server/http/RequestHandler.h"
#include "server/metrics/MetricsEndpoint.h"
#include "server/metrics/ServerMetrics.h"
#include "server/store/RegistrationStore.h"
#include "server/store/RegistrationWriter.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>

class ListenError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ServerSettings {
    std::string reply{DefaultReply};
    DeliverySettings delivery;
    RegistrationWriter::Limits waiting;
    RequestTimeLimits timeLimits;
    ClientLimits clients;
    // At most one line this often for each kind of refusal.
    std::chrono::seconds refusalLogInterval{60};
};

// The registration server: answers requests as handleRequest() says, with its text in windows-1252, on an
// event loop run by a few threads, so that connections that send nothing cost a socket each, not a thread.
// Registrations are stored by a writer thread and handed on by a deliverer thread, neither of which the event
// loop waits for. Writes one line per request and per delivery to the log.
class RegistrationServer {
public:
    static constexpr std::string_view Path = RegistrationPath;
    // The largest body the program can send is 476,978 bytes: eleven values of 254 bytes of two-byte UTF-8
    // characters outside windows-1252, 13 bytes each ("%26%23" + four digits + "%3B"), and an e-mail box
    // of 32,767 UTF-16 units, each at most 14 bytes ("&#N;" of a five-digit code point, encoded).
    static constexpr std::size_t MaxBodyBytes = 512 * 1024;
    // A larger body is read away up to this much, so that the client hears why it was refused.
    static constexpr std::size_t MostBodyBytesRead = 16 * MaxBodyBytes;

    RegistrationServer(RegistrationStore& store, std::ostream& log, ServerSettings settings = {});
    ~RegistrationServer();
    RegistrationServer(const RegistrationServer&) = delete;
    RegistrationServer& operator=(const RegistrationServer&) = delete;

    // Takes the address; port 0 picks a free one. Throws ListenError, saying why, when it is not free.
    void bind(const std::string& host, int port);
    int port() const { return port_; }
    // The same for the metrics, which are served only there, never on the public port; 0 until bound.
    void bindMetrics(const std::string& host, int port);
    int metricsPort() const { return metricsPort_; }

    // Serves until stop(), from any thread; deliveries run meanwhile.
    void run();
    void stop();

    // Who was turned away, counted by kind since the start; readable from any thread.
    const Refusals& refusals() const { return refusals_; }
    // How many clients the server remembers now.
    std::size_t clientsRemembered() const { return clients_.clients(); }

private:
    struct EventLoop;
    struct Listener;

    void acceptNext(Listener& listener, const HttpService& service);
    void keepHouse();
    void logLine(const std::string& line);
    void answer(const ServerRequest& request, const std::function<void(ServerResponse)>& respond);
    ServerMetrics::Now metricsNow() const;

    const ServerSettings settings_;
    std::ostream& log_;
    std::mutex logMutex_;
    ServerMetrics metrics_;
    ConnectionFigures connections_;
    Deliverer deliverer_;
    RegistrationWriter writer_;
    Refusals refusals_;
    ClientTable clients_;
    BodyBudget bodies_;
    RefusalLog refusalLog_;
    FreeMemoryWatch freeMemory_;
    HttpService service_;
    HttpService metricsService_;
    std::unique_ptr<MetricsEndpoint> metricsEndpoint_;
    int port_ = 0;
    int metricsPort_ = 0;
    // Last, so that the connections it holds go before what they refer to.
    std::unique_ptr<EventLoop> loop_;
};
