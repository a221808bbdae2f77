// The server among a crowd: clients from several loopback addresses (127.0.0.2, 127.0.0.3, ...), each bound before
// it connects, so that the server tells them apart as it tells apart clients on the internet. What one address,
// or a few, can make it hold, store and wait for stays within its limits, and the others keep being served.
#include "registration/Utf16.h"
#include "registration/Windows1252.h"
#include "server/store/SqliteStore.h"
#include "tests/server/ServerProgram.h"
#include "tests/support/core/TemporaryDirectory.h"
#include "tests/support/server/BodyCrowd.h"
#include "tests/support/server/LoopbackClient.h"
#include "tests/support/server/OpenFiles.h"
#include "tests/support/server/ProcessMemory.h"
#include "tests/support/server/RawConnection.h"
#include "tests/support/server/RunningServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <numeric>
#include <regex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using server_program::waitFor;

namespace {

std::string registration(const std::string& owner) { return "Tagare=" + owner + "&Email=kund%40exempel.se"; }

std::string loopback(int host) { return "127.0.0." + std::to_string(host); }

std::size_t stored(const std::string& database)
{
    return SqliteStore(database, RegistrationStore::Purpose::Listing).all().size();
}

// The server's log once it has stopped.
std::string stopped(ServerProcess& server)
{
    server.process->signal(SIGTERM);
    return server.process->wait(60s).err;
}

// The counts of the log's lines for refusals of `kind`, in order.
std::vector<long> refusalLines(const std::string& log, const std::string& kind)
{
    std::vector<long> counts;
    const std::regex line("refused: " + kind + " (\\d+) [^\n]*");
    for (auto found = std::sregex_iterator(log.begin(), log.end(), line); found != std::sregex_iterator(); ++found)
        counts.push_back(std::stol((*found)[1]));
    return counts;
}

// 150 connections from five addresses, each sending 440 KB of a 500 KB body at once and then nothing, hold what
// the server lets them: its memory grows by at most the budget for bodies and what each connection buffers, a
// customer from a sixth address is answered meanwhile, and once the crowd leaves its memory goes back to the
// system.
TEST(ServerCrowd, BodiesHeldByACrowdStayWithinTheBudget)
{
    CurrentTemporaryDirectory dir;
    auto server = startServerProcess("r.db");
    ASSERT_NE(server.port, 0);
    const pid_t pid = server.process->pid();
    LoopbackClient customer(server.port, loopback(7));
    ASSERT_EQ(customer.post(registration("F%F6re")).status, 200);
    const long idleKiB = residentMemoryKiB(pid);
    constexpr long BudgetKiB = 32 * 1024, ConnectionKiB = 64;
    constexpr std::size_t Connections = 150;
    {
        BodyCrowd crowd(server.port, {loopback(2), loopback(3), loopback(4), loopback(5), loopback(6)},
                        {.connections = Connections, .bodyBytes = 500000, .atOnce = 440000});
        crowd.waitUntilSentAtOnce();
        EXPECT_EQ(customer.post(registration("Under")).status, 200);
        const long grewKiB = peakResidentMemoryKiB(pid) - idleKiB;
        if (ResidentMemoryIsTheServers) {
            EXPECT_LE(grewKiB, BudgetKiB + long(Connections) * ConnectionKiB) << "idle " << idleKiB << " KiB";
        }
        EXPECT_EQ(crowd.closed(), 0u);
    }
    if (ResidentMemoryIsTheServers) {
        EXPECT_TRUE(waitFor([&] { return residentMemoryKiB(pid) <= idleKiB * 5 / 4 + 1024; }, 60s))
            << residentMemoryKiB(pid) << " KiB against " << idleKiB << " KiB idle";
    }
    // A connection of its own: the one kept from before may have been closed as idle meanwhile.
    EXPECT_EQ(LoopbackClient(server.port, loopback(7)).post(registration("Efter")).status, 200);
}

// 480 distinct registrations from one address over 8 kept connections: at most its burst and rate are stored,
// every one answered 200 is, every other is answered 429 with Retry-After and a Swedish text, another address is
// served as before, and the log says it in at most a line a minute, never a line for each.
TEST(ServerCrowd, AFloodFromOneAddressIsLimited)
{
    CurrentTemporaryDirectory dir;
    auto server = startServerProcess("r.db");
    ASSERT_NE(server.port, 0);
    constexpr int Connections = 8, Each = 60;
    std::vector<std::vector<LoopbackClient::Answer>> answers(Connections);
    std::vector<std::thread> flood;
    for (int c = 0; c < Connections; ++c)
        flood.emplace_back([&, c] {
            LoopbackClient client(server.port, loopback(2));
            for (int i = 0; i < Each; ++i)
                answers[std::size_t(c)].push_back(
                    client.post(registration("Flod" + std::to_string(c) + '-' + std::to_string(i))));
        });
    for (std::thread& t : flood)
        t.join();
    const std::string tooMany =
        windows1252::encodeWithReferences(u"För många kundregistreringar från din adress. Försök igen om en stund.");
    long ok = 0, refused = 0;
    for (const auto& some : answers)
        for (const auto& answer : some) {
            if (answer.status == 200) {
                ++ok;
                continue;
            }
            ++refused;
            EXPECT_EQ(answer.status, 429);
            EXPECT_GE(std::atoi(answer.retryAfter.c_str()), 1) << answer.status;
            EXPECT_EQ(answer.body, tooMany);
        }
    EXPECT_GE(ok, 40) << "the burst";
    EXPECT_LE(ok, 60);
    EXPECT_EQ(LoopbackClient(server.port, loopback(3)).post(registration("Annan")).status, 200);
    const std::string log = stopped(server);
    EXPECT_EQ(stored("r.db"), std::size_t(ok) + 1);
    const std::vector<long> lines = refusalLines(log, "rate_limit");
    EXPECT_LE(lines.size(), 2u) << log.substr(log.size() - std::min<std::size_t>(log.size(), 2000));
    EXPECT_EQ(std::accumulate(lines.begin(), lines.end(), 0L), refused);
    EXPECT_NE(log.find("busiest 127.0.0.2 ("), std::string::npos);
    EXPECT_EQ(log.find("POST /Morkel.asp 429"), std::string::npos) << "a line for each refused request";
}

TEST(ServerCrowd, AnOfficeBehindOneAddressRegistersThirtyInAMinute)
{
    CurrentTemporaryDirectory dir;
    auto server = startServerProcess("r.db");
    ASSERT_NE(server.port, 0);
    std::vector<int> statuses(30);
    std::vector<std::thread> desks;
    for (std::size_t desk = 0; desk < 3; ++desk)
        desks.emplace_back([&, desk] {
            LoopbackClient client(server.port, loopback(4));
            for (std::size_t i = desk; i < statuses.size(); i += 3)
                statuses[i] = client.post(registration("Kontor" + std::to_string(i))).status;
        });
    for (std::thread& t : desks)
        t.join();
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 30);
    stopped(server);
    EXPECT_EQ(stored("r.db"), 30u);
}

// One address opens more connections than the server has descriptors, each sending the start of a header and
// then nothing: a customer from another address is answered before any of them has been answered (408, once
// its header's time is up), whether the address's connections over its limit are closed at once or, with no
// such limit, the longest held of them makes room. The server's descriptors are limited to 256 for it.
TEST(ServerCrowd, AnAddressHoldingMoreConnectionsThanDescriptorsLeavesRoomForOthers)
{
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        const char* refusal;
    } cases[] = {
        {"the limit of connections a client", {}, "connection_limit"},
        {"no such limit", {"--client-connections", "0"}, "descriptors"},
    };
    for (const auto& c : cases) {
        CurrentTemporaryDirectory dir;
        auto server = startServerProcess("r.db", c.arguments, {.openFiles = 256});
        ASSERT_NE(server.port, 0) << c.what;
        allowOpenFiles(1024);
        std::vector<std::unique_ptr<RawConnection>> crowd;
        for (int i = 0; i < 400; ++i) {
            crowd.push_back(std::make_unique<RawConnection>(server.port, loopback(2)));
            crowd.back()->send("POST /Morkel.asp HTTP/1.1\r\nHost: 1");
        }
        LoopbackClient customer(server.port, loopback(3));
        EXPECT_EQ(customer.post(registration("Kund")).status, 200) << c.what;
        std::size_t answered = 0;
        for (const auto& connection : crowd)
            answered += connection->answered();
        EXPECT_EQ(answered, 0u) << c.what << ": the crowd's header time ran out before the customer was answered";
        crowd.clear();
        const std::string log = stopped(server);
        EXPECT_FALSE(refusalLines(log, c.refusal).empty()) << c.what << ": " << log;
        EXPECT_NE(log.find("busiest 127.0.0.2 ("), std::string::npos) << c.what;
    }
}

// Behind a trusted proxy, the limits count the address its X-Forwarded-For names (the rightmost that is not
// itself a trusted proxy), and the log shows it; from any other peer the header changes nothing.
TEST(ServerCrowd, XForwardedForCountsOnlyFromATrustedProxy)
{
    CurrentTemporaryDirectory dir;
    auto server =
        startServerProcess("r.db", {"--client-burst", "2", "--client-rate", "1", "--trusted-proxy", "127.0.0.5/32"});
    ASSERT_NE(server.port, 0);
    const auto forwardedFor = [](const std::string& list) { return "X-Forwarded-For: " + list + "\r\n"; };
    LoopbackClient forger(server.port, loopback(6));
    LoopbackClient proxy(server.port, loopback(5));
    const struct {
        const char* what;
        LoopbackClient& from;
        std::string headers;
        int status;
    } requests[] = {
        {"forged, first", forger, forwardedFor("192.0.2.1"), 200},
        {"forged, second", forger, forwardedFor("192.0.2.2"), 200},
        {"forged, third: the peer's own limit", forger, forwardedFor("192.0.2.3"), 429},
        {"proxied, first", proxy, forwardedFor("198.51.100.1"), 200},
        {"proxied, second", proxy, forwardedFor("203.0.113.9, 198.51.100.1"), 200},
        {"proxied, third: the forwarded address's limit", proxy, forwardedFor("198.51.100.1, 127.0.0.5"), 429},
        {"proxied, another client", proxy, forwardedFor("198.51.100.2"), 200},
        {"proxied, no header: the proxy itself", proxy, "", 200},
    };
    for (const auto& r : requests)
        EXPECT_EQ(r.from.post(registration("Via"), r.headers).status, r.status) << r.what;
    const std::string log = stopped(server);
    EXPECT_NE(log.find(" 198.51.100.2 POST /Morkel.asp 200"), std::string::npos) << log;
    EXPECT_EQ(log.find(" 192.0.2."), std::string::npos) << log;
}

// Clients from 300 addresses, one registration each, in a table of at most 100: it holds no more, and the first
// client, forgotten, has its burst again.
TEST(ServerCrowd, TheTableOfClientsKeepsItsMost)
{
    CurrentTemporaryDirectory dir;
    ServerSettings settings;
    settings.clients.mostClients = 100;
    settings.clients.registrationBurst = 1;
    settings.clients.registrationsPerMinute = 1;
    RunningServer server("r.db", settings);
    const auto postFrom = [&](const std::string& source) {
        return LoopbackClient(server.port(), source).post(registration("Adress")).status;
    };
    EXPECT_EQ(postFrom("127.0.1.1"), 200);
    EXPECT_EQ(postFrom("127.0.1.1"), 429);
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(postFrom("127.0." + std::to_string(2 + i / 250) + '.' + std::to_string(i % 250 + 1)), 200);
        EXPECT_LE(server.server().clientsRemembered(), 100u);
    }
    EXPECT_EQ(postFrom("127.0.1.1"), 200) << "forgotten, so its burst is whole again";
}

} // namespace
