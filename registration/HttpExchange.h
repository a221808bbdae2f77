#pragma once

#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

// Raised for every failed exchange: no connection, a certificate that does not verify, a time-out, a broken
// connection, a status outside 200-299 or a reply larger than the program accepts. what() says why, for the log.
class HttpFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What came back from the server: the status, the Content-Type header (empty when there is none), the body, and
// whether the body came in chunks (Transfer-Encoding: chunked).
struct HttpReply {
    long status = 0;
    std::string contentType;
    std::string body;
    bool chunked = false;
};

// How every front end's HTTP client carries the registration.
namespace http {
inline constexpr std::string_view ProtocolVersion = "HTTP/1.0";
inline constexpr std::string_view UserAgent = "Kundregistrering/1.00";
inline constexpr std::string_view FormContentType = "application/x-www-form-urlencoded";
inline constexpr std::chrono::milliseconds Timeout{60000};
inline constexpr std::size_t MaxReplyBytes = 1024 * 1024;
} // namespace http

// The program's HTTP client, one per window (Http1). request() posts a body to the URL as form data and returns
// once the exchange has ended; meanwhile the window keeps handling its events, and busy() is true.
class HttpExchange {
public:
    virtual void setURL(std::string url) = 0;
    // Throws HttpFailure when the exchange fails or another one is in progress; a reply of more than
    // http::MaxReplyBytes is a failure.
    virtual HttpReply request(std::string_view body) = 0;
    virtual bool busy() const = 0;

protected:
    ~HttpExchange() = default;
};
