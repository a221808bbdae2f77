#include "server/RegistrationServer.h"

#include "server/listing/ListingTime.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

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

// A request's own words, made safe for one log line.
std::string loggable(const std::string& text)
{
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

} // namespace

struct RegistrationServer::EventLoop {
    net::io_context io{int(Threads)};
    tcp::acceptor acceptor{io};
    net::steady_timer acceptPause{io};
};

RegistrationServer::RegistrationServer(RegistrationStore& store, std::ostream& log, ServerSettings settings)
    : settings_(std::move(settings)), log_(log),
      deliverer_(
          store, settings_.delivery,
          [this](const std::string& line) { logLine(utcText(std::chrono::system_clock::now()) + ' ' + line + '\n'); }),
      writer_(
          store, settings_.waiting, [this] { deliverer_.wake(); },
          [this](const std::string& line) { logLine(utcText(std::chrono::system_clock::now()) + ' ' + line + '\n'); }),
      service_{MaxBodyBytes, MostBodyBytesRead, settings_.timeLimits,
               [this](const ServerRequest& request, std::function<void(ServerResponse)> respond) {
                   handleRequest(request, writer_, settings_.reply, respond);
               },
               [this](const std::string& remote, const std::string& method, const std::string& target, int status) {
                   logLine(utcText(std::chrono::system_clock::now()) + ' ' + loggable(remote) + ' ' + loggable(method) +
                           ' ' + loggable(target) + ' ' + std::to_string(status) + '\n');
               }},
      loop_(std::make_unique<EventLoop>())
{
}

// The writer's waiting registrations hold connections, which must go before the event loop they belong to.
RegistrationServer::~RegistrationServer()
{
    writer_.stop();
    deliverer_.stop();
}

// Only SO_REUSEADDR, never SO_REUSEPORT, which would let a second server take the same port unnoticed.
void RegistrationServer::bind(const std::string& host, int port)
{
    boost::system::error_code ec;
    tcp::resolver resolver(loop_->io);
    const auto endpoints = resolver.resolve(host, std::to_string(port), tcp::resolver::numeric_service, ec);
    for (const auto& entry : endpoints) {
        tcp::acceptor& acceptor = loop_->acceptor;
        acceptor.close(ec);
        acceptor.open(entry.endpoint().protocol(), ec);
        acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
        if (!ec)
            acceptor.bind(entry.endpoint(), ec);
        if (!ec)
            acceptor.listen(net::socket_base::max_listen_connections, ec);
        if (!ec) {
            port_ = acceptor.local_endpoint().port();
            return;
        }
    }
    loop_->acceptor.close();
    throw ListenError("cannot listen on " + host + ':' + std::to_string(port) + ": " + whyNotListening(ec));
}

void RegistrationServer::acceptNext()
{
    loop_->acceptor.async_accept(net::make_strand(loop_->io), [this](boost::system::error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted)
            return;
        if (!ec) {
            serveConnection(std::move(socket), service_);
            return acceptNext();
        }
        loop_->acceptPause.expires_after(AcceptPause);
        loop_->acceptPause.async_wait([this](boost::system::error_code) { acceptNext(); });
    });
}

void RegistrationServer::run()
{
    deliverer_.start();
    acceptNext();
    std::vector<std::thread> helpers;
    for (unsigned i = 1; i < Threads; ++i)
        helpers.emplace_back([this] { loop_->io.run(); });
    loop_->io.run();
    for (std::thread& helper : helpers)
        helper.join();
    writer_.stop();
    deliverer_.stop();
}

void RegistrationServer::stop() { loop_->io.stop(); }

void RegistrationServer::logLine(const std::string& line)
{
    const std::lock_guard lock(logMutex_);
    log_ << line << std::flush;
}
