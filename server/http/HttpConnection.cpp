#include "server/http/HttpConnection.h"

#include "server/http/KeptBody.h"
#include "server/http/RequestFraming.h"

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

std::string remoteAddress(const tcp::socket& socket)
{
    beast::error_code ec;
    const tcp::endpoint remote = socket.remote_endpoint(ec);
    return ec ? std::string() : remote.address().to_string();
}

// A fault in the request itself, as opposed to a client that went away or fell silent. A line that does not
// fit the buffer (a chunk's size line or a trailer without end) is one too: http::error::buffer_overflow.
bool isMalformed(const beast::error_code& ec)
{
    return ec.category() == http::make_error_code(http::error::bad_target).category() &&
           ec != http::error::end_of_stream && ec != http::error::partial_message && ec != http::error::short_read;
}

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, const HttpService& service)
        : remote_(remoteAddress(socket)), stream_(std::move(socket)), service_(service), buffer_(MostBufferedBytes),
          deadline_(stream_.get_executor())
    {
        if (service_.figures) {
            service_.figures->accepted.fetch_add(1, std::memory_order_relaxed);
            service_.figures->open.fetch_add(1, std::memory_order_relaxed);
        }
    }

    ~Connection()
    {
        releaseBody();
        if (service_.figures)
            service_.figures->open.fetch_sub(1, std::memory_order_relaxed);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void start()
    {
        net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->readHeader(); });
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
        continueToBody();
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
        return {std::string(message.method_string()), std::string(message.target()),
                std::string(message[http::field::content_type]), std::move(message.body().kept), tooLarge || !kept};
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
        service_.handle(request, [self = shared_from_this(), method = request.method, target = request.target,
                                  keepAlive](ServerResponse reply) {
            net::post(self->stream_.get_executor(), [self, method, target, keepAlive, reply = std::move(reply)] {
                self->respond(method, target, keepAlive, reply);
            });
        });
        releaseBody();
    }

    void respond(const std::string& method, const std::string& target, bool keepAlive, const ServerResponse& reply)
    {
        service_.log(remote_, method, target, reply.status);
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
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    }

    const std::string remote_;
    beast::tcp_stream stream_;
    const HttpService& service_;
    beast::flat_buffer buffer_;
    net::steady_timer deadline_;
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
