/*
 * Tests HttpControl on its own against loopback servers. It covers the request it posts, the reply
 * sizes it accepts, the failures it raises as HttpFailure and its busy state during a request. It
 * also covers how the transfer ends when libcurl's multi interface fails and which libraries count
 * as libcurl. Each test makes a new server and control, and gives the control a URL, and sometimes
 * a timeout, before calling request.
 */
#include "qt/HttpControl.h"
#include "qt/CurlEventLoopTransfer.h"
#include "qt/CurlLibrary.h"
#include "registration/ReplyText.h"
#include "registration/SendRegistration.h"
#include "tests/support/http/LoopbackServer.h"
#include "tests/support/qt/WhileRequestRuns.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

std::string urlOf(const std::string& host) { return registrationUrl(host, "http"); }

// Builds an HTTP/1.0 200 reply with size bytes of body; without Content-Length the body's end is
// known only when the connection closes.
std::string answerOfSize(std::size_t size, bool withLength)
{
    std::string response = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n";
    if (withLength)
        response += "Content-Length: " + std::to_string(size) + "\r\n";
    return response + "\r\n" + std::string(size, 'r');
}

TEST(HttpControl, PostsTheBodyAsAnHttp10Form)
{
    LoopbackServer server(LoopbackServer::answering(200, "text/plain; charset=utf-8", "Tack, Åsa!"));
    HttpControl http;
    http.setURL(urlOf(server.host()));
    EXPECT_EQ(replyText(http.request("Tagare=%C5sa&Email=x")), u"Tack, Åsa!");

    ASSERT_EQ(server.requests().size(), 1u);
    const std::string request = server.requests().front();
    EXPECT_TRUE(request.starts_with("POST /Morkel.asp HTTP/1.0\r\n")) << request;
    EXPECT_NE(request.find("\r\nUser-Agent: Kundregistrering/1.00\r\n"), std::string::npos) << request;
    EXPECT_NE(request.find("\r\nContent-Type: application/x-www-form-urlencoded\r\n"), std::string::npos);
    // The body Tagare=%C5sa&Email=x is 20 bytes, the length the header must state.
    EXPECT_NE(request.find("\r\nContent-Length: 20\r\n"), std::string::npos);
    EXPECT_EQ(LoopbackServer::bodyOf(request), "Tagare=%C5sa&Email=x");
}

TEST(HttpControl, ReturnsWholeRepliesUpToTheLimit)
{
    // A reply of exactly MaxReplyBytes is accepted with or without a stated length, as are empty
    // replies, one of them a 204 with no length at all.
    const std::pair<std::string, std::size_t> cases[] = {
        {"HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", 0},
        {"HTTP/1.0 204 No Content\r\n\r\n", 0},
        {answerOfSize(http::MaxReplyBytes, true), http::MaxReplyBytes},
        {answerOfSize(http::MaxReplyBytes, false), http::MaxReplyBytes},
    };
    for (const auto& [response, size] : cases) {
        LoopbackServer server([&response](Connection& c) {
            c.readRequest();
            c.send(response);
        });
        HttpControl http;
        http.setURL(urlOf(server.host()));
        EXPECT_EQ(replyText(http.request("x=1")).size(), size) << response.substr(0, 40);
    }
}

struct FailureCase {
    const char* what;
    LoopbackServer::Handler handler;
};

TEST(HttpControl, RaisesEveryFailedExchange)
{
    // Each case gets a 500 ms timeout, so the answer delayed by 3 s counts as none; one byte over
    // the limit fails whether the length announces it or not.
    const FailureCase cases[] = {
        {"500 with a page", LoopbackServer::answering(500, "text/html", "<h1>Fel</h1>")},
        {"404", LoopbackServer::answering(404, "text/html", "saknas")},
        {"redirect is not followed", LoopbackServer::answering(302, "text/plain", "")},
        {"no answer within the timeout", LoopbackServer::answeringAfter(3s, "sent")},
        {"reply over the limit",
         [](Connection& c) {
             c.readRequest();
             c.send(answerOfSize(http::MaxReplyBytes + 1, false));
         }},
        {"reply over the limit, announced",
         [](Connection& c) {
             c.readRequest();
             c.send(answerOfSize(http::MaxReplyBytes + 1, true));
         }},
    };
    for (const FailureCase& c : cases) {
        LoopbackServer server(c.handler);
        HttpControl http;
        http.setURL(urlOf(server.host()));
        http.setTimeout(500ms);
        EXPECT_THROW(replyText(http.request("x=1")), HttpFailure) << c.what;
        // After any failure the control must be free again for a next request.
        EXPECT_FALSE(http.busy()) << c.what;
    }
}

TEST(HttpControl, RaisesWhenNothingListens)
{
    HttpControl http;
    http.setURL(urlOf(LoopbackServer::unusedHost()));
    EXPECT_THROW(http.request("x=1"), HttpFailure);
}

TEST(HttpControl, IsBusyForTheWholeRequestAndRefusesASecond)
{
    LoopbackServer server(LoopbackServer::answeringAfter(300ms, "svar"));
    HttpControl http;
    http.setURL(urlOf(server.host()));
    bool busyMeanwhile = false;
    bool secondRefused = false;
    // The lambda runs while the first request waits out the server's 300 ms delay; the second
    // request made inside it must throw without connecting, hence one connection in all.
    const WhileRequestRuns meanwhile(server, [&] {
        busyMeanwhile = http.busy();
        try {
            http.request("y=2");
        } catch (const HttpFailure&) {
            secondRefused = true;
        }
    });
    EXPECT_FALSE(http.busy());
    EXPECT_EQ(replyText(http.request("x=1")), u"svar");
    EXPECT_TRUE(busyMeanwhile);
    EXPECT_TRUE(secondRefused);
    EXPECT_FALSE(http.busy());
    EXPECT_EQ(server.connections(), 1);
}

// A failure of libcurl's multi interface itself ends the transfer at once, as a failure, instead of leaving
// the request waiting for ever. The failing call is put in the table of the real library.
TEST(HttpControl, FailureOfTheMultiInterfaceEndsTheTransfer)
{
    const CurlLibrary* real = curlLibrary();
    ASSERT_NE(real, nullptr);
    ASSERT_EQ(real->global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
    // Only multi_socket_action is replaced in the copy, so every other call still reaches libcurl.
    CurlLibrary failing = *real;
    failing.multi_socket_action = [](CURLM*, curl_socket_t, int, int*) { return CURLM_INTERNAL_ERROR; };

    // The server would answer after 10 s and the handle allows 20 s, so only the failing call can
    // end the transfer quickly.
    LoopbackServer server(LoopbackServer::answeringAfter(10s, "svar"));
    const std::string url = urlOf(server.host());
    CURL* easy = real->easy_init();
    real->easy_setopt(easy, CURLOPT_URL, url.c_str());
    real->easy_setopt(easy, CURLOPT_TIMEOUT_MS, 20000L);
    EXPECT_THROW(CurlEventLoopTransfer(failing).run(easy), HttpFailure);
    // The test owns the easy handle and frees it after run has thrown.
    real->easy_cleanup(easy);
}

TEST(HttpControl, LibraryThatCannotBeLoadedIsNoLibrary)
{
    EXPECT_FALSE(loadCurlLibrary("libkundregistrering-no-such-library.so.4"));
    // A library that loads but lacks libcurl's functions must be refused just like one that is
    // missing.
    EXPECT_FALSE(loadCurlLibrary("libz.so.1")) << "a library without libcurl's functions";
}

} // namespace
