// The figures a monitoring system scrapes from --metrics-listen: a page that Prometheus' own checker takes,
// figures that move as the traffic says, a fixed set of series whatever a client sends, and nothing of it on the
// public port.
#include "server/http/RequestHandler.h"
#include "tests/server/MetricsPage.h"
#include "tests/server/ServerProgram.h"
#include "tests/support/core/TemporaryDirectory.h"
#include "tests/support/prometheus/PrometheusServer.h"
#include "tests/support/server/Form.h"
#include "tests/support/server/RawExchange.h"
#include "tests/support/server/RunningServer.h"

#include <httplib.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

using namespace std::chrono_literals;
using namespace server_program;
using metrics_page::scrape;
using metrics_page::valueOf;

namespace {

// The names and labels of a page's series, without their values.
std::set<std::string> seriesOf(const std::string& page)
{
    // Skips blank lines and the '#' HELP/TYPE lines, and cuts each sample at its last space, so
    // "name{code=\"200\"} 5" becomes "name{code=\"200\"}"; a line without a space is kept whole.
    std::set<std::string> series;
    std::istringstream lines(page);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line.front() != '#')
            series.insert(line.substr(0, line.rfind(' ')));
    return series;
}

// Every refusal reason the page is expected to carry; the per-reason test checks that each one is
// present, not just the one it provokes.
const std::vector<std::string> Reasons = {"busy",        "store_unavailable", "store_failed",     "timeout",
                                          "too_large",   "malformed",         "connection_limit", "rate_limit",
                                          "body_budget", "descriptors"};

// These builders give the series exactly as valueOf must match it, with label quotes included, so
// a mismatch in spelling yields nullopt rather than a wrong number.
std::string refusals(const std::string& reason)
{
    return "registration_server_refusals_total{reason=\"" + reason + "\"}";
}
std::string requests(int code)
{
    return "registration_server_http_requests_total{code=\"" + std::to_string(code) + "\"}";
}
std::string attempts(const std::string& outcome)
{
    return "registration_server_delivery_attempts_total{outcome=\"" + outcome + "\"}";
}

// Posts, too large a body, no registration, a path of the client's own, and /metrics on the public port; the
// second registration's delivery fails, the others' succeed.
TEST(ServerMetrics, ThePageOfAServerThatTookTrafficPassesPromtoolAndCountsIt)
{
    CurrentTemporaryDirectory dir;
    // The delivery command fails only when the registration number is 2, so of five posts four
    // deliveries end "delivered" and one ends "failed".
    const ServerProcess server = startServerProcess(
        "r.db", {"--metrics-listen", "127.0.0.1:0", "--deliver", "test \"$REGISTRATION_NUMBER\" != 2"});
    ASSERT_NE(server.port, 0);
    // The metrics listener was given port 0, so its real port has to be learned from the running
    // process.
    const int metricsPort = metricsListeningPort(*server.process);
    ASSERT_NE(metricsPort, 0);
    // This is the set of series before any traffic; it is compared after the traffic to show that
    // no request creates or removes a series.
    const std::set<std::string> before = seriesOf(scrape(metricsPort));
    ASSERT_FALSE(before.empty());

    constexpr int Posted = 5;
    for (int i = 0; i < Posted; ++i)
        ASSERT_EQ(post(server.port, "Kund+" + std::to_string(i)), 200);
    httplib::Client client("127.0.0.1", server.port);
    // A 600 KiB body exceeds the server's body limit, which gives the single 413 and the too_large
    // refusal expected below.
    EXPECT_EQ(client.Post("/Morkel.asp", "Email=a%40b.se&Tagare=" + std::string(600 * 1024, 'x'), Form)->status, 413);
    EXPECT_EQ(client.Post("/Morkel.asp", "Tagare=ingen+adress", Form)->status, 400);
    // This 404 and the one for /metrics on the public port make the two 404s expected below.
    EXPECT_EQ(client.Get("/kund%40exempel.se?from=10.0.0.1")->status, 404);
    const auto publicMetrics = client.Get("/metrics");
    ASSERT_TRUE(publicMetrics);
    EXPECT_EQ(publicMetrics->status, 404);
    EXPECT_EQ(publicMetrics->body.find("registration_server"), std::string::npos);

    std::string page;
    // Polls until all five deliveries have settled: 5 posts minus registration 2 gives 4
    // delivered, plus 1 failed.
    ASSERT_TRUE(waitFor([&] {
        page = scrape(metricsPort);
        // The deliveries' gauges come from the store, whose answer may be a second older than the counters.
        return valueOf(page, attempts("delivered")) == Posted - 1 && valueOf(page, attempts("failed")) == 1 &&
               valueOf(page, "registration_server_deliveries_failed") == 1 &&
               valueOf(page, "registration_server_deliveries_due") == 0;
    })) << page;
    std::ofstream("page.txt") << page;
    // promtool reads the page from a file through a shell redirect, and a nonzero exit means the
    // text format was rejected.
    const auto checked = runToEnd("/bin/sh", {"-c", PROMTOOL_PROGRAM " check metrics < page.txt"});
    EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err << page;
    EXPECT_EQ(seriesOf(page), before);

    // requests(200) equals Posted even after several scrapes, so the listener's own 200 answers
    // are not counted in http_requests_total.
    const std::vector<std::pair<std::string, double>> expected = {
        {"registration_server_registrations_stored_total", Posted},
        {"registration_server_store_commit_registrations_sum", Posted},
        {requests(200), Posted},
        {requests(413), 1},
        {requests(400), 1},
        {requests(404), 2},
        {requests(503), 0},
        {refusals("too_large"), 1},
        {refusals("malformed"), 1},
        {refusals("busy"), 0},
        {attempts("postponed"), 0},
        {"registration_server_delivery_command_duration_seconds_count", Posted},
        {"registration_server_deliveries_due", 0},
        {"registration_server_deliveries_failed", 1},
        {"registration_server_oldest_due_delivery_age_seconds", 0},
        {"registration_server_registrations_waiting", 0},
    };
    for (const auto& [series, value] : expected)
        EXPECT_EQ(valueOf(page, series), value) << series;
    // Each posted registration is expected to add more than 20 stored bytes on average, so five
    // posts must give more than 100.
    EXPECT_GT(valueOf(page, "registration_server_registrations_stored_bytes_total").value_or(0), Posted * 20);
    // At least one connection comes from each post and at least two from the client above; ">="
    // allows for the client reconnecting after an answer that closes its connection.
    EXPECT_GE(valueOf(page, "registration_server_connections_accepted_total").value_or(0), Posted + 2);
    EXPECT_GT(valueOf(page, "process_resident_memory_bytes").value_or(0), 1e6);
    EXPECT_GT(valueOf(page, "process_open_fds").value_or(0), 2);
    rlimit descriptors{};
    getrlimit(RLIMIT_NOFILE, &descriptors);
    // The expected limit is the soft limit, raised to min(8192, hard) when that is higher: for
    // example, soft 1024 with hard 524288 gives 8192, and soft 1024 with hard 4096 gives 4096. It
    // is computed from this test process's own limits.
    EXPECT_EQ(valueOf(page, "process_max_fds"),
              double(std::max<rlim_t>(descriptors.rlim_cur, std::min<rlim_t>(8192, descriptors.rlim_max))));
    const double started = valueOf(page, "process_start_time_seconds").value_or(0);
    const double now = double(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
    EXPECT_NEAR(started, now, 600);

    // What the connections held is let go once they are answered and closed; the scrapes' are not counted.
    ASSERT_TRUE(waitFor([&] {
        page = scrape(metricsPort);
        return valueOf(page, "registration_server_connections_open") == 0;
    })) << page;
    // The 600 KiB refused body must no longer be held once every connection is closed.
    EXPECT_EQ(valueOf(page, "registration_server_body_bytes_held"), 0);
}

// A registration waiting for its delivery shows as due, aged from its arrival.
TEST(ServerMetrics, ADeliveryDueShowsItsAge)
{
    CurrentTemporaryDirectory dir;
    RunningServer server("r.db");
    httplib::Client client("127.0.0.1", server.port());
    ASSERT_EQ(client.Post("/Morkel.asp", "Email=a%40b.se", Form)->status, 200);
    std::string page;
    ASSERT_TRUE(waitFor([&] {
        page = scrape(server.metricsPort());
        // value_or(0) keeps the poll going while the series is missing, and it stops once the due
        // delivery has aged at least one second.
        return valueOf(page, "registration_server_oldest_due_delivery_age_seconds").value_or(0) >= 1;
    })) << page;
    EXPECT_EQ(valueOf(page, "registration_server_deliveries_due"), 1);
    EXPECT_EQ(valueOf(page, "registration_server_deliveries_failed"), 0);
}

// Each refusal under its own reason, and under no other.
TEST(ServerMetrics, EachRefusalIsCountedUnderItsReason)
{
    // Each case holds a reason, the status it must produce, the settings that make it happen, and
    // a sender that returns the status it saw.
    struct Case {
        std::string reason;
        int status;
        ServerSettings settings;
        std::function<int(int port)> send;
    };
    const auto registration = [](int port) {
        httplib::Client client("127.0.0.1", port);
        const auto result = client.Post("/Morkel.asp", "Email=a%40b.se", Form);
        // A missing answer is reported as 0, so it can never equal an expected status.
        return result ? result->status : 0;
    };
    ServerSettings noRoom;
    // With no room for waiting registrations, a single post is refused with 503 "busy".
    noRoom.waiting.registrations = 0;
    ServerSettings shortHeader;
    // The raw exchange below sends only a request line and never ends the header, so after one
    // second the server answers 408.
    shortHeader.timeLimits.header = 1s;
    ServerSettings oneAMinute;
    oneAMinute.clients.registrationBurst = 1;
    // A burst of one and one per minute let the first registration through; the case's comma
    // operator discards that status and returns the second one, which is 429.
    oneAMinute.clients.registrationsPerMinute = 1;
    const std::vector<Case> cases = {
        {"busy", 503, noRoom, registration},
        {"timeout", 408, shortHeader,
         [](int port) { return statusOf(rawExchange(port, "POST /Morkel.asp HTTP/1.1\r\n").bytes); }},
        {"store_unavailable",
         503,
         {},
         [&registration](int port) {
             sqlite3* other = nullptr;
             sqlite3_open("r.db", &other);
             // A second connection takes SQLite's write lock, so the server's store cannot write
             // and answers 503 "store_unavailable"; closing that connection rolls the open
             // transaction back.
             sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
             const int status = registration(port);
             sqlite3_close(other);
             return status;
         }},
        {"malformed", 400, {}, [](int port) { return statusOf(rawExchange(port, "NOT HTTP\r\n\r\n").bytes); }},
        {"rate_limit", 429, oneAMinute, [&registration](int port) { return registration(port), registration(port); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        CurrentTemporaryDirectory dir;
        RunningServer server("r.db", c.settings, 200ms);
        ASSERT_EQ(c.send(server.port()), c.status);
        const std::string page = scrape(server.metricsPort());
        // Exactly one request carries the case's status, because each case runs on a fresh server
        // and directory.
        EXPECT_EQ(valueOf(page, requests(c.status)), 1);
        for (const std::string& reason : Reasons)
            EXPECT_EQ(valueOf(page, refusals(reason)), reason == c.reason ? 1 : 0) << reason;
    }
}

// The metrics' own listener answers only /metrics, and only to GET and HEAD.
TEST(ServerMetrics, TheMetricsListenerServesOnlyTheMetrics)
{
    CurrentTemporaryDirectory dir;
    RunningServer server("r.db");
    httplib::Client client("127.0.0.1", server.metricsPort());
    const auto page = client.Get("/metrics");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    // This is the Prometheus text exposition format, version 0.0.4.
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
    EXPECT_EQ(client.Head("/metrics")->status, 200);
    EXPECT_EQ(client.Get("/Morkel.asp")->status, 404);
    EXPECT_EQ(client.Post("/Morkel.asp", "Email=a%40b.se", Form)->status, 404);
    // On the listener, /metrics refuses other methods with 405, while other paths are simply 404.
    EXPECT_EQ(client.Post("/metrics", "", Form)->status, 405);
    // The post sent to the listener above stored nothing.
    EXPECT_TRUE(server.store().all().empty());
    EXPECT_EQ(httplib::Client("127.0.0.1", server.port()).Get("/metrics")->status, 404);
}

// A real Prometheus, scraping the server every second, answers a query with the count posted.
TEST(ServerMetricsPrometheus, AnswersAQueryWithTheCountPosted)
{
    CurrentTemporaryDirectory dir;
    RunningServer server("r.db");
    // The Prometheus instance works in the test directory and scrapes the listener's port.
    const PrometheusServer prometheus(dir.path().string(), server.metricsPort());
    httplib::Client client("127.0.0.1", server.port());
    constexpr int Posted = 3;
    for (int i = 0; i < Posted; ++i)
        ASSERT_EQ(client.Post("/Morkel.asp", "Email=a%40b.se", Form)->status, 200);
    // Polls until Prometheus has scraped the server after all three posts.
    ASSERT_TRUE(waitFor([&] {
        return prometheus.query("registration_server_registrations_stored_total{job=\"kundregistrering-server\"}") ==
               Posted;
    }));
    // An up value of 1 means the last scrape of the job succeeded.
    EXPECT_EQ(prometheus.query("up{job=\"kundregistrering-server\"}"), 1);
}

} // namespace
