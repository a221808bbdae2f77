/*
 * Runs WinHttpExchange against a LoopbackServer on this machine: replies keep their status,
 * content type and body as sent, redirects are not followed, bodies over the limit and stalled or
 * refused connections fail, and a second request during a running one is refused.
 */
#include "win32/WinHttpExchange.h"
#include "tests/support/http/LoopbackServer.h"

#include <gtest/gtest.h>

#include <optional>

using namespace std::chrono_literals;

namespace {

std::string urlOf(const std::string& host) { return "http://" + host + "/Morkel.asp"; }

HttpReply post(WinHttpExchange& http, const std::string& host)
{
    http.setURL(urlOf(host));
    return http.request("Tagare=Anna");
}

// The handler reads the request and sends `response` as raw bytes, so a test can write the whole
// reply, headers included.
LoopbackServer::Handler sending(std::string response)
{
    return [response](Connection& c) {
        c.readRequest();
        c.send(response);
    };
}

TEST(WinHttpExchange, GivesBackStatusContentTypeAndTheBodyAsSent)
{
    // The length argument keeps the embedded NUL, so all 7 bytes must come back.
    const std::string body("Tack \xE5\0!", 7);
    LoopbackServer server(LoopbackServer::answering(500, "text/plain; charset=windows-1252", body));
    WinHttpExchange http;
    const HttpReply reply = post(http, server.host());
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.contentType, "text/plain; charset=windows-1252");
    EXPECT_EQ(reply.body, body);
}

TEST(WinHttpExchange, FollowsNoRedirect)
{
    LoopbackServer server(sending("HTTP/1.0 302 Found\r\nLocation: /other\r\nContent-Length: 0\r\n\r\n"));
    WinHttpExchange http;
    EXPECT_EQ(post(http, server.host()).status, 302);
    // One connection shows that the Location was not requested.
    EXPECT_EQ(server.connections(), 1);
}

TEST(WinHttpExchange, AcceptsOneMebibyteAndNoMore)
{
    // The exact limit must pass and one byte more must fail.
    for (const std::size_t size : {http::MaxReplyBytes, http::MaxReplyBytes + 1}) {
        LoopbackServer server(LoopbackServer::answering(200, "text/plain", std::string(size, 'x')));
        WinHttpExchange http;
        if (size <= http::MaxReplyBytes)
            EXPECT_EQ(post(http, server.host()).body.size(), size);
        else
            EXPECT_THROW(post(http, server.host()), HttpFailure);
    }
}

// The server reads the request and then says nothing, not even the reply's headers.
TEST(WinHttpExchange, GivesUpAtTheTimeLimitWhileWaitingForTheHeaders)
{
    LoopbackServer server(LoopbackServer::answeringAfter(30s, "too late"));
    WinHttpExchange http;
    http.setTimeout(1s);
    EXPECT_THROW(post(http, server.host()), HttpFailure);
    // The exchange is no longer busy after a failure, so it can be used again.
    EXPECT_FALSE(http.busy());
}

TEST(WinHttpExchange, RefusedConnectionFails)
{
    WinHttpExchange http;
    EXPECT_THROW(post(http, LoopbackServer::unusedHost()), HttpFailure);
}

// While a request runs, the thread goes on handling its messages: a timer fires, sees the exchange busy, and
// a second request started from there is refused.
WinHttpExchange* running = nullptr;
// A timer callback gets no pointer of the test's own, so the exchange and the results travel
// through these globals.
std::optional<bool> busyMeanwhile;
bool secondRefused = false;

void CALLBACK duringRequest(HWND, UINT, UINT_PTR timer, DWORD)
{
    // The timer is killed first, so the callback runs once.
    KillTimer(nullptr, timer);
    busyMeanwhile = running->busy();
    try {
        running->request("Tagare=Bertil");
    } catch (const HttpFailure&) {
        secondRefused = true;
    }
}

TEST(WinHttpExchange, IsBusyAndRefusesASecondRequestWhileOneRuns)
{
    LoopbackServer server(LoopbackServer::answeringAfter(500ms, "svar"));
    WinHttpExchange http;
    running = &http;
    // A thread timer fires only while this thread handles messages, which it does inside the
    // request started on the next line.
    SetTimer(nullptr, 0, 50, &duringRequest);
    EXPECT_EQ(post(http, server.host()).body, "svar");
    EXPECT_EQ(busyMeanwhile, true);
    EXPECT_TRUE(secondRefused);
    EXPECT_FALSE(http.busy());
    // A single connection shows that the refused second request never reached the server.
    EXPECT_EQ(server.connections(), 1);
}

} // namespace
