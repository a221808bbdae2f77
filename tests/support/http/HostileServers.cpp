/*
 * Builds, once at start-up, the table of misbehaving servers as handlers for LoopbackServer, with
 * the reply each should produce; cases() hands it out as a span over that static array. Small
 * helpers assemble response heads, and handlers that read the request and then send fixed bytes.
 */
#include "tests/support/http/HostileServers.h"

#include "registration/HttpExchange.h"

using namespace std::chrono_literals;

namespace hostile_servers {
namespace {

constexpr auto Stall = 10s; // longer than TimeLimit; cut short when the server shuts down

// The head ends with an empty line, so each header passed in must already end in CR LF.
std::string head(const std::string& statusLine, const std::string& headers = "")
{
    return statusLine + "\r\n" + headers + "\r\n";
}

std::string okWithLength(std::size_t length)
{
    return head("HTTP/1.0 200 OK", "Content-Length: " + std::to_string(length) + "\r\n");
}

// Reading the request first lets the client finish sending before anything comes back; once the
// handler returns the server closes the socket, which is what ends the bodies that are cut short.
LoopbackServer::Handler replying(std::string bytes)
{
    return [bytes](Connection& c) {
        c.readRequest();
        c.send(bytes);
    };
}

template <typename Text>
Text repeated(const Text& piece, int times)
{
    Text out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// Used only on ASCII text here, where each byte becomes the same character as one UTF-16 unit.
std::u16string latin1(const std::string& bytes) { return std::u16string(bytes.begin(), bytes.end()); }

// 500,000 bytes: 100,000 lines of five bytes each.
const std::string HundredThousandLines = repeated(std::string("rad\r\n"), 100000);

const Case Cases[] = {
    {"connection refused", std::nullopt, std::nullopt},
    {"accepts and never answers", [](Connection& c) { c.pause(Stall); }, std::nullopt, true},
    {"headers, then stalls",
     [](Connection& c) {
         c.readRequest();
         // Announces 10 body bytes, sends 4, then stalls past TimeLimit, so the exchange must time
         // out rather than wait.
         c.send(okWithLength(10) + "Tack");
         c.pause(Stall);
     },
     std::nullopt, true},
    {"chunked, closes mid-body", replying(head("HTTP/1.1 200 OK", "Transfer-Encoding: chunked\r\n") + "10\r\nTack"),
     std::nullopt},
    {"closes after 100 of 5000 bytes", replying(okWithLength(5000) + std::string(100, 'x')), std::nullopt},
    {"resets before any byte",
     [](Connection& c) {
         c.readRequest();
         // The reset comes after the request is read, so the client has sent everything and gets
         // no reply byte at all.
         c.reset();
     },
     std::nullopt},
    {"garbage instead of a status line", replying("Tack, det gick bra!\r\n\r\n"), std::nullopt},
    // Not allowed in reply to an HTTP/1.0 request; whole or cut short, WinHTTP gives the same.
    {"chunked, whole",
     replying(head("HTTP/1.1 200 OK", "Transfer-Encoding: chunked\r\n"
                                      "Content-Type: text/plain; charset=utf-8\r\n") +
              "4\r\nTack\r\n4\r\n! \xC3\xA5\r\n0\r\n\r\n"),
     std::nullopt},
    {"Content-Length larger than the body", replying(okWithLength(100) + "Tack"), std::nullopt},
    {"1 MiB + 1 byte with Content-Length",
     replying(okWithLength(http::MaxReplyBytes + 1) + std::string(http::MaxReplyBytes + 1, 'x')), std::nullopt},
    {"1 MiB + 1 byte without Content-Length",
     replying(head("HTTP/1.0 200 OK") + std::string(http::MaxReplyBytes + 1, 'x')), std::nullopt},
    {"301", replying(head("HTTP/1.0 301 Moved", "Location: http://127.0.0.1:1/\r\n")), std::nullopt},
    {"302", replying(head("HTTP/1.0 302 Found", "Location: /annan\r\nContent-Length: 0\r\n")), std::nullopt},
    {"404 with a page", LoopbackServer::answering(404, "text/html", "<html><h1>Saknas</h1></html>"), std::nullopt},
    {"500 with a page", LoopbackServer::answering(500, "text/html", "<html><h1>Fel</h1></html>"), std::nullopt},
    {"NUL bytes and invalid UTF-8",
     LoopbackServer::answering(200, "text/plain; charset=utf-8", std::string_view("Tack\0 \xFF\xC3!", 9)),
     u"Tack\uFFFD \uFFFD\uFFFD!"},
    {"1 MiB on one line without spaces",
     LoopbackServer::answering(200, "text/plain", std::string(http::MaxReplyBytes, 'x')),
     std::u16string(http::MaxReplyBytes, u'x')},
    {"100,000 short lines", LoopbackServer::answering(200, "text/plain", HundredThousandLines),
     latin1(HundredThousandLines)},
    {"slow trickle that ends in time",
     [](Connection& c) {
         c.readRequest();
         // The head and body are 50 bytes, each followed by at least 5 ms, so the reply takes
         // about a quarter second, well within TimeLimit.
         for (const char byte : okWithLength(11) + "Tack, klart") {
             c.send(std::string_view(&byte, 1));
             c.pause(5ms);
         }
     },
     u"Tack, klart", true},
};

} // namespace

std::span<const Case> cases() { return Cases; }

} // namespace hostile_servers
