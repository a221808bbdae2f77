/*
 * Runs the registration server on one Boost.Asio io_context shared by Threads threads. Accepted
 * registration connections go to service_, which calls answer and so handleRequest and the
 * RegistrationWriter. The writer's commit callback counts the commit and wakes the deliverer. An
 * optional second acceptor feeds metricsService_ and the MetricsEndpoint. A housekeeping timer
 * once a second writes due refusal lines and gives freed memory back. Callers bind, and
 * bindMetrics if they want it, before run; stop makes run return.
 */
#include "server/RegistrationServer.h"

#include "server/listing/ListingTime.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// One thread stores while others go on reading and answering.
const unsigned Threads = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
// After a failed accept, such as one for want of file descriptors, before the next try.
constexpr std::chrono::milliseconds AcceptPause{100};
// A scrape has no body; what one sends is read away up to this much.
constexpr std::uint64_t MostMetricsBodyBytesRead = 64 * 1024;
// How often the server looks whether to log refusals and give free memory back.
constexpr std::chrono::seconds HousekeepingPause{1};
// What a connection may buffer besides its body.
constexpr std::size_t ConnectionBytes = 32 * 1024;

// 0 when the limit cannot be read or is unlimited. Otherwise the current soft limit on open files.
std::size_t openFilesAllowed()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 0;
    return std::size_t(limit.rlim_cur);
}

// A request's own words, made safe for one log line.
std::string loggable(const std::string& text)
{
    // At most 200 bytes, with "..." after a cut. Spaces, control bytes and DEL become '?', so no
    // field can split the space-separated log line. An empty text shows as "-".
    constexpr std::size_t Longest = 200;
    std::string shown = text.empty() ? "-" : "";
    for (const char c : text.substr(0, Longest))
        shown += static_cast<unsigned char>(c) <= ' ' || c == 0x7F ? '?' : c;
    return text.size() > Longest ? shown + "..." : shown;
}

std::string whyNotListening(const boost::system::error_code& ec)
{
    if (ec == net::error::address_in_use)
        return "the port is already in use (is another registration server running?)";
    return ec ? ec.message() : "the address cannot be used";
}

// Only SO_REUSEADDR, never SO_REUSEPORT, which would let a second server take the same port unnoticed. Returns
// the port taken.
int listen(tcp::acceptor& acceptor, const std::string& host, int port)
{
    // Tries each resolved endpoint in turn, closing the previous attempt. The first that opens,
    // binds and listens wins. For port 0, local_endpoint gives the port the system chose.
    boost::system::error_code ec;
    tcp::resolver resolver(acceptor.get_executor());
    const auto endpoints = resolver.resolve(host, std::to_string(port), tcp::resolver::numeric_service, ec);
    for (const auto& entry : endpoints) {
        acceptor.close(ec);
        acceptor.open(entry.endpoint().protocol(), ec);
        acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
        if (!ec)
            acceptor.bind(entry.endpoint(), ec);
        if (!ec)
            acceptor.listen(net::socket_base::max_listen_connections, ec);
        if (!ec)
            return acceptor.local_endpoint().port();
    }
    // Reached when no endpoint worked or resolving failed. The last error reached explains why.
    acceptor.close();
    throw ListenError("cannot listen on " + host + ':' + std::to_string(port) + ": " + whyNotListening(ec));
}

} // namespace

// Each listener has its own pause timer, so a failing accept on one does not hold up the other.
struct RegistrationServer::Listener {
    explicit Listener(net::io_context& io) : acceptor(io), acceptPause(io) {}

    tcp::acceptor acceptor;
    net::steady_timer acceptPause;
};

struct RegistrationServer::EventLoop {
    // Threads is passed as the concurrency hint, matching the threads run starts.
    net::io_context io{int(Threads)};
    Listener registrations{io};
    Listener metrics{io};
    net::steady_timer housekeeping{io};
};

// Every logging callback prefixes the current UTC time and goes through logLine, which serializes
// writers.
RegistrationServer::RegistrationServer(RegistrationStore& store, std::ostream& log, ServerSettings settings)
    : settings_(std::move(settings)), log_(log),
      deliverer_(
          store, settings_.delivery,
          [this](const std::string& line) { logLine(utcText(std::chrono::system_clock::now()) + ' ' + line + '\n'); },
          [this](const DeliveryAttempt& attempt) { metrics_.attempted(attempt); }),
      writer_(
          store, settings_.waiting,
          [this](const RegistrationWriter::Committed& commit) {
              metrics_.committed(commit);
              // Woken at each commit, so a stored registration is handed on without waiting for a
              // later look.
              deliverer_.wake();
          },
          [this](const std::string& line) { logLine(utcText(std::chrono::system_clock::now()) + ' ' + line + '\n'); }),
      refusals_([this](Refusal kind) { metrics_.refused(kind); }), clients_(settings_.clients, openFilesAllowed()),
      bodies_(settings_.clients.bodyBudgetBytes),
      refusalLog_(
          refusals_, settings_.refusalLogInterval,
          [this](const std::string& line) { logLine(utcText(std::chrono::system_clock::now()) + ' ' + line + '\n'); }),
      service_{clients_,
               bodies_,
               refusals_,
               settings_.clients.trustedProxies,
               MaxBodyBytes,
               MostBodyBytesRead,
               settings_.timeLimits,
               [this](const ServerRequest& request, std::function<void(ServerResponse)> respond) {
                   // Called on the connection's thread; answer counts any refusal before passing
                   // the response on.
                   answer(request, respond);
               },
               [this](const std::string& remote, const std::string& method, const std::string& target, int status,
                      Refusal refused) {
                   metrics_.answered(status);
                   if (refused != Refusal::None)
                       return; // the refusal log says these, a line a minute
                   logLine(utcText(std::chrono::system_clock::now()) + ' ' + loggable(remote) + ' ' + loggable(method) +
                           ' ' + loggable(target) + ' ' + std::to_string(status) + '\n');
               },
               &connections_},
      // A scrape is no registration: no body is kept, and it is not logged, for it comes every few seconds.
      metricsService_{clients_,
                      bodies_,
                      refusals_,
                      settings_.clients.trustedProxies,
                      0,
                      MostMetricsBodyBytesRead,
                      settings_.timeLimits,
                      [this](const ServerRequest& request, std::function<void(ServerResponse)> respond) {
                          // metricsEndpoint_ is created in the constructor's body, and a scrape
                          // arrives only once run accepts connections. So the pointer is set
                          // before this runs.
                          metricsEndpoint_->handle(request, respond);
                      },
                      [](const std::string&, const std::string&, const std::string&, int, Refusal) {}},
      loop_(std::make_unique<EventLoop>())
{
    // Created in the body because it needs loop_'s executor, which exists only once loop_ has been
    // initialized.
    metricsEndpoint_ = std::make_unique<MetricsEndpoint>(
        metrics_, writer_, [this] { return metricsNow(); }, loop_->io.get_executor());
    // Set before any connection exists, so every body allocation is made under this setting.
    keepLargeAllocationsApart();
    // The sweep exists only when a retention period is set.
    if (settings_.keep)
        keepSweep_.emplace(store, *settings_.keep, [this](const std::string& line) {
            logLine(utcText(std::chrono::system_clock::now()) + ' ' + line + '\n');
        });
}

// The writer's waiting registrations, the bodies waiting for room and the scrapes waiting for the store hold
// connections, which must go before the event loop they belong to.
RegistrationServer::~RegistrationServer()
{
    bodies_.forgetWaiters();
    writer_.stop();
    deliverer_.stop();
    if (keepSweep_)
        keepSweep_->stop();
    metricsEndpoint_.reset();
}

// The refusal is counted as the response leaves the handler; its status once the connection answers.
void RegistrationServer::answer(const ServerRequest& request, const std::function<void(ServerResponse)>& respond)
{
    // The wrapped respond counts a refusal once, as the response leaves, then passes it on
    // unchanged.
    handleRequest(request, writer_, settings_.reply, [this, respond](ServerResponse response) {
        if (response.refusal != Refusal::None)
            metrics_.refused(response.refusal);
        respond(std::move(response));
    });
}

ServerMetrics::Now RegistrationServer::metricsNow() const
{
    // A budget of 0 means no limit, so no budget is reported.
    return {.connections = &connections_,
            .waiting = writer_.waiting(),
            .waitingBytes = writer_.waitingBytes(),
            .bodyBudget = settings_.clients.bodyBudgetBytes != 0
                              ? std::optional<std::uint64_t>(settings_.clients.bodyBudgetBytes)
                              : std::nullopt};
}

void RegistrationServer::bind(const std::string& host, int port)
{
    // Records the port actually taken, which differs from port when port is 0.
    port_ = listen(loop_->registrations.acceptor, host, port);
}

void RegistrationServer::bindMetrics(const std::string& host, int port)
{
    metricsPort_ = listen(loop_->metrics.acceptor, host, port);
}

void RegistrationServer::acceptNext(Listener& listener, const HttpService& service)
{
    // Each connection gets a strand of its own, so its handlers never run at the same time on two
    // threads.
    listener.acceptor.async_accept(
        net::make_strand(loop_->io), [this, &listener, &service](boost::system::error_code ec, tcp::socket socket) {
            // The acceptor was closed or the loop is stopping, so no further accept is started.
            if (ec == net::error::operation_aborted)
                return;
            if (!ec) {
                serveConnection(std::move(socket), service);
                // The next accept starts at once, so connections keep being taken while this one
                // is served.
                return acceptNext(listener, service);
            }
            // Any other failure, such as running out of file descriptors, waits 100 ms before the
            // next try instead of spinning.
            listener.acceptPause.expires_after(AcceptPause);
            listener.acceptPause.async_wait(
                [this, &listener, &service](boost::system::error_code) { acceptNext(listener, service); });
        });
}

void RegistrationServer::keepHouse()
{
    loop_->housekeeping.expires_after(HousekeepingPause);
    loop_->housekeeping.async_wait([this](boost::system::error_code ec) {
        // A cancelled timer ends housekeeping; otherwise it re-arms itself below.
        if (ec)
            return;
        refusalLog_.writeDue(RefusalLog::Clock::now());
        // Estimates held memory as bodies in use plus 32 KiB per open connection. For example, 200
        // connections and no bodies give 6553600 bytes. Once the peak reached 4 MiB, a fall to a
        // quarter of the peak or less returns free pages and starts a new peak from there.
        if (freeMemory_.due(bodies_.inUse() + clients_.openConnections() * ConnectionBytes))
            returnFreeMemory();
        keepHouse();
    });
}

void RegistrationServer::run()
{
    // Delivery and the retention sweep start before the first accept.
    deliverer_.start();
    if (keepSweep_)
        keepSweep_->start();
    acceptNext(loop_->registrations, service_);
    // The metrics acceptor is open only after bindMetrics.
    if (loop_->metrics.acceptor.is_open())
        acceptNext(loop_->metrics, metricsService_);
    keepHouse();
    std::vector<std::thread> helpers;
    // Threads - 1 helpers plus the calling thread run the loop. The repeating housekeeping timer
    // keeps it from running out of work, so it returns after stop.
    for (unsigned i = 1; i < Threads; ++i)
        helpers.emplace_back([this] { loop_->io.run(); });
    loop_->io.run();
    for (std::thread& helper : helpers)
        helper.join();
    // true makes the refusal log write what it holds now, so the last refusals are not lost.
    refusalLog_.writeDue(RefusalLog::Clock::now(), true);
    writer_.stop();
    deliverer_.stop();
}

// Makes every thread's io.run return, so run goes on to its shutdown steps.
void RegistrationServer::stop() { loop_->io.stop(); }

void RegistrationServer::logLine(const std::string& line)
{
    // One lock per line keeps lines from several threads whole. Each line is flushed so it appears
    // at once.
    const std::lock_guard lock(logMutex_);
    log_ << line << std::flush;
}
