#include "server/http/HttpConnection.h"

#include "registration/RegistrationUrl.h"
#include "server/http/KeptBody.h"
#include "server/http/RequestFraming.h"
#include "server/http/RequestHandler.h"
#include "server/http/RequestTarget.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t MostHeaderBytes = 16 * 1024;
// What a connection holds of what has arrived and is not yet parsed: a header whole, and a chunk's size line
// or the trailer, which the parser also needs whole, within the same bound. A body passes through in pieces.
constexpr std::size_t MostBufferedBytes = 2 * MostHeaderBytes;

net::ip::address remoteAddress(const tcp::socket& socket)
{
    beast::error_code ec;
    const tcp::endpoint remote = socket.remote_endpoint(ec);
    return ec ? net::ip::address() : remote.address();
}

std::string shown(const net::ip::address& address)
{
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6()).to_string();
    return address.to_string();
}

// A fault in the request itself, as opposed to a client that went away or fell silent. A line that does not
// fit the buffer (a chunk's size line or a trailer without end) is one too: http::error::buffer_overflow.
bool isMalformed(const beast::error_code& ec)
{
    return ec.category() == http::make_error_code(http::error::bad_target).category() &&
           ec != http::error::end_of_stream && ec != http::error::partial_message && ec != http::error::short_read;
}

class Connection : public std::enable_shared_from_this<Connection>, public HeldConnection {
public:
    Connection(tcp::socket socket, const HttpService& service)
        : peer_(remoteAddress(socket)), client_(clientOf(peer_)), shownClient_(shown(peer_)),
          stream_(std::move(socket)), service_(service), buffer_(MostBufferedBytes), deadline_(stream_.get_executor()),
          budgetWait_(stream_.get_executor())
    {
        if (service_.figures) {
            service_.figures->accepted.fetch_add(1, std::memory_order_relaxed);
            service_.figures->open.fetch_add(1, std::memory_order_relaxed);
        }
    }

    ~Connection() override
    {
        service_.clients.close(*this);
        giveBodyRoomBack();
        releaseBody();
        if (service_.figures)
            service_.figures->open.fetch_sub(1, std::memory_order_relaxed);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Admitted by the table of clients, the connection is served; otherwise it is closed at once.
    void start()
    {
        const bool proxy = service_.trustedProxies.contains(peer_);
        const ClientTable::Opened opened = service_.clients.open(client_, !proxy, *this);
        if (!opened.evicted.empty())
            service_.refusals.count(Refusal::Descriptors, opened.evicted);
        if (opened.admission != ClientTable::Admission::Admitted) {
            service_.refusals.count(opened.admission == ClientTable::Admission::OverClientLimit
                                        ? Refusal::ConnectionLimit
                                        : Refusal::Descriptors,
                                    client_);
            beast::error_code ignored;
            stream_.socket().close(ignored);
            return;
        }
        net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->readHeader(); });
    }

    void evict() override
    {
        net::post(stream_.get_executor(), [self = weak_from_this().lock()] {
            if (!self)
                return;
            self->evicted_ = true;
            self->stopReading();
            self->stopWaitingForRoom();
            beast::error_code ignored;
            self->stream_.socket().close(ignored);
        });
    }

private:
    using Request = http::request<KeptBody>;

    void readHeader()
    {
        releaseBody();
        parser_.emplace();
        parser_->header_limit(MostHeaderBytes);
        parser_->body_limit(service_.mostBodyBytesRead);
        parser_->get().body().keep = service_.keptBodyBytes;
        if (service_.figures)
            parser_->get().body().held = &service_.figures->bodyBytesHeld;
        requestStarted_ = Clock::now();
        startedWith_ = buffer_.size();
        readUntil(requestStarted_ + service_.timeLimits.header);
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                    ec ? self->readFailed(ec) : self->checkFraming();
                                });
    }

    // A body whose end is in doubt is refused before the client is let to send it, and nothing behind it is read.
    void checkFraming()
    {
        if (!hasReadableFraming(parser_->get()))
            return answer(ServerRequest{.malformed = true}, false);
        stopReading();
        identifyClient();
        const Request& message = parser_->get();
        if (message.method() == http::verb::post &&
            pathOf({message.target().data(), message.target().size()}) == RegistrationPath)
            if (const auto wait = service_.clients.takeRegistration(client_))
                return refuse(Refusal::RateLimit, *wait);
        takeBodyRoom();
    }

    // Behind a trusted proxy the client is the one its X-Forwarded-For names; otherwise the peer.
    void identifyClient()
    {
        if (!service_.trustedProxies.contains(peer_))
            return;
        std::string forwardedFor;
        const auto [first, last] = parser_->get().equal_range("X-Forwarded-For");
        for (auto field = first; field != last; ++field)
            forwardedFor += (forwardedFor.empty() ? "" : ",") + std::string(field->value());
        const net::ip::address client = service_.trustedProxies.clientAddress(peer_, forwardedFor);
        client_ = clientOf(client);
        shownClient_ = shown(client);
    }

    // The body is read away, nothing of it kept, and the request answered as refused.
    void refuse(Refusal why, int retryAfterSeconds)
    {
        service_.refusals.count(why, client_);
        refused_ = why;
        retryAfter_ = retryAfterSeconds;
        parser_->get().body().keep = 0;
        continueToBody();
    }

    // What of the body will be kept: all of a Content-Length within the limit, the limit for chunks, nothing of
    // a body known to be too large.
    std::size_t bodyBytesKept()
    {
        const auto length = parser_->content_length();
        if (parser_->chunked())
            return service_.keptBodyBytes;
        return length && *length <= service_.keptBodyBytes ? std::size_t(*length) : 0;
    }

    // The body takes its room in the budget before it is read, waiting for it at most the body's time.
    void takeBodyRoom()
    {
        const std::size_t bytes = bodyBytesKept();
        parser_->get().body().keep = bytes;
        if (bytes == 0)
            return continueToBody();
        const std::uint64_t ticket = service_.bodies.takeOrWait(client_, bytes, [self = shared_from_this(), bytes] {
            net::post(self->stream_.get_executor(), [self, bytes] { self->bodyRoomGranted(bytes); });
        });
        if (ticket == 0)
            return bodyRoomGranted(bytes);
        budgetTicket_ = ticket;
        budgetWait_.expires_after(service_.timeLimits.body);
        budgetWait_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (!ec && self->stopWaitingForRoom())
                self->refuse(Refusal::BodyBudget, RetryAfterSeconds);
        });
    }

    // Whether the wait ended before room was granted; when it was granted meanwhile, bodyRoomGranted follows.
    bool stopWaitingForRoom()
    {
        budgetWait_.cancel();
        const std::uint64_t ticket = std::exchange(budgetTicket_, 0);
        return ticket != 0 && service_.bodies.stopWaiting(ticket);
    }

    void bodyRoomGranted(std::size_t bytes)
    {
        budgetWait_.cancel();
        budgetTicket_ = 0;
        bodyRoom_ = bytes;
        if (evicted_)
            return giveBodyRoomBack();
        parser_->get().body().kept.reserve(bytes);
        continueToBody();
    }

    void giveBodyRoomBack()
    {
        if (bodyRoom_ != 0)
            service_.bodies.give(client_, bodyRoom_);
        bodyRoom_ = 0;
    }

    // A client that waits for leave before sending its body gets it.
    void continueToBody()
    {
        bodyStarted_ = Clock::now();
        if (!beast::iequals(parser_->get()[http::field::expect], "100-continue"))
            return readBody();
        auto goOn =
            std::make_shared<http::response<http::empty_body>>(http::status::continue_, parser_->get().version());
        stopReading();
        stream_.expires_after(service_.timeLimits.reply);
        http::async_write(stream_, *goOn, [self = shared_from_this(), goOn](beast::error_code ec, std::size_t) {
            ec ? self->close() : self->readBody();
        });
    }

    void readBody()
    {
        readingBody_ = true;
        readUntil(bodyDeadline());
        http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            ec ? self->readFailed(ec) : self->answer(self->received(false), self->parser_->get().keep_alive());
        });
    }

    Clock::time_point bodyDeadline() const
    {
        const RequestTimeLimits& limits = service_.timeLimits;
        const auto earned = std::chrono::milliseconds(parser_->get().body().received * 1000 / limits.bodyLeastRate);
        return std::min(bodyStarted_ + limits.body + earned, requestStarted_ + limits.longest);
    }

    // Reading stops at `deadline`, or for a body at the later deadline that what has come of it by then earns:
    // the read under way ends as cancelled, and readFailed answers 408.
    void readUntil(Clock::time_point deadline)
    {
        stream_.expires_never();
        reading_ = true;
        deadline_.expires_at(deadline);
        deadline_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (!ec && self->reading_)
                self->deadlineReached();
        });
    }

    void deadlineReached()
    {
        const auto deadline = readingBody_ ? bodyDeadline() : deadline_.expiry();
        if (deadline > Clock::now())
            return readUntil(deadline);
        timedOut_ = true;
        beast::error_code ignored;
        stream_.socket().cancel(ignored);
    }

    void stopReading()
    {
        reading_ = false;
        readingBody_ = false;
        deadline_.cancel();
    }

    ServerRequest received(bool tooLarge)
    {
        Request& message = parser_->get();
        const bool kept = message.body().received <= service_.keptBodyBytes;
        ServerRequest request{std::string(message.method_string()), std::string(message.target()),
                              std::string(message[http::field::content_type]), std::move(message.body().kept),
                              tooLarge || !kept};
        request.refused = refused_;
        request.retryAfterSeconds = retryAfter_;
        return request;
    }

    // A body over the most the server reads, or a Content-Length over it, is answered as too large (the client
    // may not hear it while still sending); a malformed request gets 400; one that did not arrive in time 408,
    // unless nothing of it came (a kept connection that fell silent); a client gone gets nothing.
    void readFailed(const beast::error_code& ec)
    {
        if (timedOut_) {
            timedOut_ = false;
            return partlyArrived() ? answer(ServerRequest{.timedOut = true}, false) : close();
        }
        if (ec == http::error::body_limit)
            return answer(received(true), false);
        if (isMalformed(ec))
            return answer(ServerRequest{.malformed = true}, false);
        close();
    }

    // The body kept of the request is no longer counted as held: the handler has what it needs of it.
    void releaseBody()
    {
        if (!parser_ || !service_.figures)
            return;
        KeptBody::value_type& body = parser_->get().body();
        service_.figures->bodyBytesHeld.fetch_sub(std::int64_t(std::exchange(body.counted, 0)),
                                                  std::memory_order_relaxed);
    }

    bool partlyArrived() const { return parser_->got_some() || buffer_.size() > startedWith_; }

    // The connection waits, reading nothing, until the service responds; the response is written on the
    // connection's own strand.
    void answer(const ServerRequest& request, bool keepAlive)
    {
        stopReading();
        refused_ = Refusal::None;
        service_.handle(request, [self = shared_from_this(), method = request.method, target = request.target,
                                  refused = request.refused, keepAlive](ServerResponse reply) {
            net::post(self->stream_.get_executor(),
                      [self, method, target, refused, keepAlive, reply = std::move(reply)] {
                          self->respond(method, target, refused, keepAlive, reply);
                      });
        });
        releaseBody();
    }

    void respond(const std::string& method, const std::string& target, Refusal refused, bool keepAlive,
                 const ServerResponse& reply)
    {
        giveBodyRoomBack();
        service_.log(shownClient_, method, target, reply.status, refused);
        response_.emplace();
        response_->version(parser_->is_header_done() ? parser_->get().version() : 11);
        response_->result(reply.status);
        for (const auto& [name, value] : reply.headers)
            response_->set(name, value);
        response_->body() = reply.body;
        response_->keep_alive(keepAlive);
        response_->prepare_payload();
        if (method == "HEAD")
            response_->body().clear();
        stream_.expires_after(service_.timeLimits.reply);
        http::async_write(stream_, *response_,
                          [self = shared_from_this(), keepAlive](beast::error_code ec, std::size_t) {
                              ec || !keepAlive ? self->close() : self->readHeader();
                          });
    }

    void close()
    {
        stopReading();
        giveBodyRoomBack();
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    }

    const net::ip::address peer_;
    std::string client_;      // as the limits count it: its request's client behind a trusted proxy
    std::string shownClient_; // as the log shows it
    beast::tcp_stream stream_;
    const HttpService& service_;
    beast::flat_buffer buffer_;
    net::steady_timer deadline_;
    net::steady_timer budgetWait_;
    std::size_t bodyRoom_ = 0;       // taken in the body budget
    std::uint64_t budgetTicket_ = 0; // while waiting for room
    Refusal refused_ = Refusal::None;
    int retryAfter_ = 0;
    bool evicted_ = false;
    bool reading_ = false;
    bool readingBody_ = false;
    bool timedOut_ = false;
    Clock::time_point requestStarted_;
    Clock::time_point bodyStarted_;
    std::size_t startedWith_ = 0; // what the buffer held of this request when it began
    std::optional<http::request_parser<KeptBody>> parser_;
    std::optional<http::response<http::string_body>> response_;
};

} // namespace

void serveConnection(tcp::socket socket, const HttpService& service)
{
    std::make_shared<Connection>(std::move(socket), service)->start();
}
