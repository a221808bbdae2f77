// A client has time for its request as it keeps sending: a customer on a slow line gets through, while
// connections that stall or trickle are answered 408 and closed, and hold up no one meanwhile.
#include "tests/support/core/TemporaryDirectory.h"
#include "tests/support/server/Form.h"
#include "tests/support/server/RawConnection.h"
#include "tests/support/server/RawExchange.h"
#include "tests/support/server/RunningServer.h"
#include "tests/support/server/TricklingConnections.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace std::chrono_literals;

namespace {

const std::string Registration = "Tagare=%C5sa&Email=kund%40exempel.se";

std::string postHeader(std::size_t length, std::string_view more = "")
{
    return "POST /Morkel.asp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
           "Content-Length: " +
           std::to_string(length) + "\r\n" + std::string(more) + "\r\n";
}

// A registration padded with an unknown field to `size` bytes.
std::string registrationOfSize(std::size_t size)
{
    const std::string start = Registration + "&Pad=";
    return start + std::string(size - start.size(), 'x');
}

// Sends a registration of `size` bytes at `bytesPerSecond`, as a customer on a slow line does; the answer's status.
int postSlowly(int port, std::size_t size, std::size_t bytesPerSecond)
{
    RawConnection connection(port);
    const std::string body = registrationOfSize(size);
    if (!connection.connected() || !connection.send(postHeader(body.size(), "Connection: close\r\n")))
        return 0;
    constexpr std::size_t Piece = 1000;
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < body.size(); at += Piece) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(at * 1000 / bytesPerSecond));
        if (!connection.send(std::string_view(body).substr(at, Piece)))
            return 0;
    }
    bool closed = false;
    return statusOf(connection.answer(closed));
}

TEST(RequestTimeLimits, ACustomerOnASlowLineGetsThrough)
{
    CurrentTemporaryDirectory dir;
    RunningServer server("r.db");
    const struct {
        std::size_t size;
        std::size_t bytesPerSecond;
    } customers[] = {{476978, 20000}, {205000, 10000}};
    int statuses[std::size(customers)] = {};
    std::vector<std::thread> sending;
    for (std::size_t i = 0; i < std::size(customers); ++i)
        sending.emplace_back(
            [&, i] { statuses[i] = postSlowly(server.port(), customers[i].size, customers[i].bytesPerSecond); });
    for (std::thread& t : sending)
        t.join();
    for (std::size_t i = 0; i < std::size(customers); ++i)
        EXPECT_EQ(statuses[i], 200) << customers[i].size << " bytes at " << customers[i].bytesPerSecond << " B/s";
    EXPECT_EQ(server.store().all().size(), std::size(customers));
}

// A hundred connections that each send a byte of a header every two seconds are answered and closed once the
// header's time is up; a registration sent meanwhile is answered as if they were not there.
TEST(RequestTimeLimits, TricklingConnectionsAreClosedWhileRegistrationsAreAnswered)
{
    CurrentTemporaryDirectory dir;
    RunningServer server("r.db");
    TricklingConnections tricklers(server.port(), 100, postHeader(Registration.size()), 2s);

    httplib::Client client("127.0.0.1", server.port());
    client.set_read_timeout(60s);
    for (int i = 0; i < 5; ++i) {
        const auto result = client.Post("/Morkel.asp", Registration, Form);
        ASSERT_TRUE(result) << httplib::to_string(result.error());
        EXPECT_EQ(result->status, 200);
    }
    int answered408 = 0, closed = 0;
    for (std::size_t i = 0; i < tricklers.size(); ++i) {
        bool wasClosed = false;
        answered408 += statusOf(tricklers[i].answer(wasClosed)) == 408;
        closed += wasClosed;
    }
    EXPECT_EQ(answered408, 100);
    EXPECT_EQ(closed, 100);
}

// With short limits: what stalls or crawls is answered 408 and closed; a kept connection that falls silent
// between requests is closed without a word, since no request of it was under way.
TEST(RequestTimeLimits, StalledAndCrawlingRequestsAreAnswered408)
{
    CurrentTemporaryDirectory dir;
    ServerSettings settings;
    settings.timeLimits.header = 1s;
    settings.timeLimits.body = 1s;
    RunningServer server("r.db", settings);
    const std::string body = registrationOfSize(4000);
    const auto crawl = [&](RawConnection& c) {
        c.send(postHeader(body.size()));
        for (std::size_t at = 0; at < body.size() && c.send(body.substr(at, 10)); at += 10)
            std::this_thread::sleep_for(100ms); // 100 bytes a second, a tenth of the least rate
    };
    const struct {
        const char* what;
        std::function<void(RawConnection&)> send;
        int status;
    } cases[] = {
        {"a header that stops", [](RawConnection& c) { c.send("POST /Morkel.asp HTTP/1.1\r\nHost: 1"); }, 408},
        {"a body that stops", [&](RawConnection& c) { c.send(postHeader(body.size()) + body.substr(0, 2000)); }, 408},
        {"a body that crawls", crawl, 408},
        {"a kept connection that falls silent",
         [&](RawConnection& c) { c.send(postHeader(Registration.size()) + Registration); }, 200},
    };
    for (const auto& c : cases) {
        RawConnection connection(server.port());
        ASSERT_TRUE(connection.connected());
        c.send(connection);
        bool closed = false;
        const std::string answer = connection.answer(closed);
        EXPECT_EQ(statusOf(answer), c.status) << c.what << ": " << answer;
        EXPECT_EQ(answer.find("HTTP/1.", 1), std::string::npos) << c.what << ": " << answer;
        EXPECT_TRUE(closed) << c.what;
    }
}

} // namespace
