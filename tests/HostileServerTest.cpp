/*
 * Drives the registration window against a loopback server that misbehaves in a different way for
 * each case, and checks that the window lands in one of two states: the server's reply with the
 * caption Ok, or the fixed failure text with the caption Skicka!. Each case gives an optional
 * connection handler, where none means no listener; it also gives the expected reply and says
 * whether the window is closed and clicked while the request runs. In the slow cases the close
 * must be refused and the form must stay visible, and every server must see exactly one
 * connection.
 */
#include "support/CaseName.h"
#include "support/LoopbackServer.h"
#include "support/TemporaryDirectory.h"
#include "support/WindowDriver.h"

#include <gtest/gtest.h>

#include <optional>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

constexpr auto Timeout = 2s;
constexpr auto Stall = 10s; // longer than Timeout; cut short when the server shuts down

const QString Failed = u"Kundregistreringen misslyckades. Läs registreringsinformation."_s;

std::string head(const std::string& statusLine, const std::string& headers = "")
{
    // An empty header list still ends the head with its blank line: head("HTTP/1.0 301 Moved") is
    // "HTTP/1.0 301 Moved\r\n\r\n".
    return statusLine + "\r\n" + headers + "\r\n";
}

std::string okWithLength(std::size_t length)
{
    return head("HTTP/1.0 200 OK", "Content-Length: " + std::to_string(length) + "\r\n");
}

LoopbackServer::Handler replying(std::string bytes)
{
    // The lambda captures the bytes by value, so each handler keeps its own copy after replying
    // returns; it reads the request first, so the reply comes after it.
    return [bytes](Connection& c) {
        c.readRequest();
        c.send(bytes);
    };
}

std::string repeated(std::string_view piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// Five bytes a line, 500,000 bytes in all.
const std::string HundredThousandLines = repeated("rad\r\n", 100000);

struct ServerCase {
    const char* what;
    std::optional<LoopbackServer::Handler> handler; // none: nothing listens
    std::optional<QString> reply;                   // none: the exchange fails
    bool slow = false;                              // the window is poked while the request runs
};

// Five cases expect a reply: the well-formed chunked one, NUL and invalid UTF-8 shown as U+FFFD, a
// body of exactly MaxReplyBytes, the 100,000 lines, and the trickle. Every other case must fail,
// including both bodies one byte over the limit.
const ServerCase Cases[] = {
    {"connection refused", std::nullopt, std::nullopt},
    {"accepts and never answers", [](Connection& c) { c.pause(Stall); }, std::nullopt, true},
    {"headers, then stalls", [](Connection& c) {
         c.readRequest();
         // The head promises 10 body bytes, but only 4 are sent before a stall that outlasts the 2
         // s Timeout.
         c.send(okWithLength(10) + "Tack");
         c.pause(Stall);
     }, std::nullopt, true},
    {"closes mid-body", replying(head("HTTP/1.1 200 OK", "Transfer-Encoding: chunked\r\n") + "10\r\nTack"),
     std::nullopt},
    {"resets before any byte", [](Connection& c) {
         c.readRequest();
         c.reset();
     }, std::nullopt},
    {"garbage instead of a status line", replying("Tack, det gick bra!\r\n\r\n"), std::nullopt},
    {"chunked HTTP/1.1 reply", replying(head("HTTP/1.1 200 OK", "Transfer-Encoding: chunked\r\n"
                                                                 "Content-Type: text/plain; charset=utf-8\r\n") +
                                        "4\r\nTack\r\n4\r\n! \xC3\xA5\r\n0\r\n\r\n"),
     u"Tack! å"_s},
    {"Content-Length larger than the body", replying(okWithLength(100) + "Tack"), std::nullopt},
    {"1 MiB + 1 byte with Content-Length",
     replying(okWithLength(http::MaxReplyBytes + 1) + std::string(http::MaxReplyBytes + 1, 'x')),
     std::nullopt},
    {"1 MiB + 1 byte without Content-Length",
     replying(head("HTTP/1.0 200 OK") + std::string(http::MaxReplyBytes + 1, 'x')), std::nullopt},
    {"301", replying(head("HTTP/1.0 301 Moved", "Location: http://127.0.0.1:1/\r\n")), std::nullopt},
    {"302", replying(head("HTTP/1.0 302 Found", "Location: /annan\r\nContent-Length: 0\r\n")), std::nullopt},
    {"404 with a page", LoopbackServer::answering(404, "text/html", "<html><h1>Saknas</h1></html>"), std::nullopt},
    {"500 with a page", LoopbackServer::answering(500, "text/html", "<html><h1>Fel</h1></html>"), std::nullopt},
    {"NUL bytes and invalid UTF-8", LoopbackServer::answering(200, "text/plain; charset=utf-8",
                                                              std::string_view("Tack\0 \xFF\xC3!", 9)),
     u"Tack\uFFFD \uFFFD\uFFFD!"_s},
    {"1 MiB on one line without spaces",
     LoopbackServer::answering(200, "text/plain", std::string(http::MaxReplyBytes, 'x')),
     QString(qsizetype(http::MaxReplyBytes), u'x')},
    {"100,000 short lines", LoopbackServer::answering(200, "text/plain", HundredThousandLines),
     QString::fromLatin1(HundredThousandLines)},
    {"slow trickle that ends in time", [](Connection& c) {
         c.readRequest();
         // The 39-byte head plus 11 body bytes make 50 sends at 5 ms each, about 250 ms, well
         // inside the 2 s Timeout, while the window is poked.
         for (const char byte : okWithLength(11) + "Tack, klart") {
             c.send(std::string_view(&byte, 1));
             c.pause(5ms);
         }
     }, u"Tack, klart"_s, true},
};

// Lets gtest print a case by its description instead of its bytes.
void PrintTo(const ServerCase& c, std::ostream* out) { *out << c.what; }

// Every case ends in one of the two clear states, whatever the server does.
class HostileServer : public testing::TestWithParam<ServerCase> {
protected:
    // Each case runs in its own current directory, with a registration file that holds only
    // Tagare.
    void SetUp() override { dir_.write("MORKEL.INI", "[Register]\r\nTagare=Anna\r\n"); }

    CurrentTemporaryDirectory dir_;
};

TEST_P(HostileServer, EndsInAClearState)
{
    const ServerCase& c = GetParam();
    std::optional<LoopbackServer> server;
    if (c.handler)
        server.emplace(*c.handler);
    // With no handler nothing listens, so the window targets LoopbackServer::unusedHost() and the
    // connection is refused.
    const QString host = server ? QString::fromStdString(server->host()) : QString::fromStdString(LoopbackServer::unusedHost());

    WindowDriver window(host, Timeout);
    std::optional<bool> closedWhileBusy;
    const auto pokeTheWindow = [&] {
        // close() reports whether the form closed, so the test can require a refusal while the
        // request is busy.
        closedWhileBusy = window.form().close();
        window.click();
    };
    // sendWhileRequestRuns dereferences the server, and every slow case has a handler.
    if (c.slow)
        window.sendWhileRequestRuns(u"kund@exempel.se"_s, *server, pokeTheWindow);
    else
        window.send(u"kund@exempel.se"_s);

    const QStringList lines{u"Kontaktar "_s + host + u"..."_s, u"Skickar kundregistrering..."_s,
                            c.reply.value_or(Failed)};
    EXPECT_EQ(window.status(), lines.join(u"\r\n"_s));
    EXPECT_EQ(window.caption(), c.reply ? u"Ok"_s : u"Skicka!"_s);
    if (c.slow) {
        EXPECT_EQ(closedWhileBusy, std::optional(false)) << "a close request while the request ran";
        EXPECT_TRUE(window.form().isVisible());
    }
    // The 302 points to /annan on this same server, so following it would show up here as a second
    // connection.
    if (server)
        EXPECT_EQ(server->connections(), 1) << "one click, one connection";
}

// caseName turns each description into the test name that gtest shows.
INSTANTIATE_TEST_SUITE_P(Cases, HostileServer, testing::ValuesIn(Cases), [](const auto& info) { return caseName(info.param.what); });

} // namespace
