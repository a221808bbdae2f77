// Several servers on one PostgreSQL database, as behind a load balancer: each registration is stored once and
// handed on by one of them, a delivery whose server died is taken over once its claim has lapsed, and while
// the database is away registrations are turned away with 503, never answered 200 unstored; when the database
// machine dies, its synchronous standby promoted holds every registration answered 200, and the servers go on.
#include "tests/server/ServerProgram.h"
#include "tests/support/core/FileLines.h"
#include "tests/support/core/TemporaryDirectory.h"
#include "tests/support/postgres/PostgresCluster.h"
#include "tests/support/server/PostingClients.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;
using namespace server_program;

namespace {

// Reads a server's log as it comes, so that a server that logs much never waits on a full pipe.
class LogReader {
public:
    explicit LogReader(ChildProcess& server)
        : thread_([this, &server] {
              while (!stop_)
                  if (const auto line = server.errorLine(100ms)) {
                      const std::lock_guard lock(mutex_);
                      text_ += *line + '\n';
                  }
          })
    {
    }
    ~LogReader() { stop(); }
    LogReader(const LogReader&) = delete;
    LogReader& operator=(const LogReader&) = delete;

    // What was read; the server's pipe is read no further.
    std::string stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        return text_;
    }

private:
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::string text_;
    std::thread thread_;
};

struct Row {
    long long number = 0;
    std::string owner;
    std::string delivery;
    int attempts = -1;
};

// The registrations as the CSV listing gives them; the tests' values hold no comma.
std::vector<Row> listed(const std::string& database)
{
    const ChildEnded listing = runToEnd(ServerProgram, {"--list", "--format", "csv", "--db", database});
    EXPECT_EQ(listing.exitCode, 0) << listing.err;
    std::vector<Row> rows;
    std::istringstream lines(listing.out);
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream words(line);
        for (std::string field; std::getline(words, field, ',');)
            fields.push_back(field);
        if (fields.size() >= 17)
            rows.push_back({std::stoll(fields[0]), fields[2], fields[14], std::stoi(fields[16])});
    }
    return rows;
}

class SharedDatabase : public testing::Test {
protected:
    CurrentTemporaryDirectory dir_;
    PostgresCluster cluster_;
    const std::string database_ = cluster_.createDatabase("kundregistrering");
};

// Three servers started together, reached by the database's URI, its key=value form and the URI's short
// scheme; 300 registrations from 6 clients spread over them. Every one is stored once, numbered 1 to 300,
// and delivered once.
TEST_F(SharedDatabase, ThreeServersStoreEachRegistrationOnceAndDeliverItOnce)
{
    const std::string uri = cluster_.uri("kundregistrering");
    const std::string names[] = {uri, database_, "postgres://" + uri.substr(uri.find("://") + 3)};
    // All the clients come from 127.0.0.1, at a rate no one customer posts: no limit on it.
    const std::vector<std::string> delivering = {"--deliver", "echo $REGISTRATION_NUMBER >> delivered", "--client-rate",
                                                 "0"};
    std::vector<std::thread> starting;
    std::vector<ServerProcess> servers(3);
    for (std::size_t i = 0; i < servers.size(); ++i)
        starting.emplace_back([&, i] { servers[i] = startServerProcess(names[i], delivering); });
    for (std::thread& thread : starting)
        thread.join();
    for (const ServerProcess& server : servers)
        ASSERT_NE(server.port, 0) << server.process->wait(1s).err;

    constexpr int Clients = 6, EachPosts = 50;
    const PostedTogether posted = postTogether(Clients, EachPosts, [&](int, int n) {
        return post(servers[std::size_t(n % 3)].port, "p" + std::to_string(n)) == 200;
    });
    ASSERT_EQ(posted.answerSeconds.size(), std::size_t(Clients * EachPosts));

    ASSERT_TRUE(waitFor([] { return linesOf("delivered").size() >= Clients * EachPosts; }, 10min));
    std::vector<std::string> delivered = linesOf("delivered");
    std::sort(delivered.begin(), delivered.end());
    EXPECT_EQ(std::adjacent_find(delivered.begin(), delivered.end()), delivered.end()) << "a delivery ran twice";
    const std::vector<Row> rows = listed(uri);
    ASSERT_EQ(rows.size(), std::size_t(Clients * EachPosts));
    std::set<std::string> owners;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].number, (long long)(i + 1));
        EXPECT_EQ(rows[i].delivery, "delivered") << rows[i].number;
        EXPECT_EQ(rows[i].attempts, 1) << rows[i].number;
        owners.insert(rows[i].owner);
    }
    EXPECT_EQ(owners.size(), rows.size());
}

// The server running a delivery is killed with its command, as a machine that fails: the other server runs
// the delivery once the claim has lapsed, which the command's time limit sets.
TEST_F(SharedDatabase, ADeliveryOfAServerKilledOnTheWayIsDoneByAnotherOnceItsClaimLapses)
{
    const std::vector<std::string> arguments = {
        "--deliver-timeout", "10", "--deliver",
        "echo \"$REGISTRATION_NUMBER $PPID $$\" >> started; [ -e hung ] || { touch hung; sleep 600; }; "
        "echo \"$REGISTRATION_NUMBER $PPID\" >> delivered"};
    ServerProcess first = startServerProcess(database_, arguments);
    ASSERT_NE(first.port, 0);
    ASSERT_EQ(post(first.port, "kvar"), 200);
    ASSERT_TRUE(waitFor([] { return linesOf("started").size() == 1; }));
    const pid_t killed = first.process->pid();
    first.process->signal(SIGKILL);
    first.process->wait(30s);
    std::istringstream hung(linesOf("started").at(0));
    std::string number;
    pid_t server = 0, command = 0;
    hung >> number >> server >> command;
    ASSERT_EQ(number, "1");
    ASSERT_EQ(server, killed);
    kill(-command, SIGKILL);

    const ServerProcess second = startServerProcess(database_, arguments);
    ASSERT_NE(second.port, 0);
    // The claim lapses 40 s after it was taken; a loaded machine may add much to that.
    ASSERT_TRUE(waitFor([] { return !linesOf("delivered").empty(); }, 5min));
    EXPECT_EQ(linesOf("delivered"), std::vector<std::string>{"1 " + std::to_string(second.process->pid())});
    const std::vector<Row> rows = listed(database_);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].delivery, "delivered");
    EXPECT_EQ(rows[0].attempts, 2);
}

using Clock = std::chrono::steady_clock;

// Which of `servers` a client's n-th registration goes to: each client to the servers in turn.
std::size_t serverOf(int client, int n, std::size_t servers) { return std::size_t(client + n) % servers; }

// A post that sends each client's registrations to the servers in turn.
SteadyClients::Post toEachInTurn(const std::vector<int>& ports)
{
    return [ports](int client, int n, const std::string& owner) {
        return postRegistration(ports[serverOf(client, n, ports.size())], owner, 30s);
    };
}

// PostgreSQL stopped and started again while registrations arrive: meanwhile they are answered 503 (a client
// tries again), none 500 and none 200 unstored; afterwards the server stores and delivers again by itself.
TEST_F(SharedDatabase, WhileTheDatabaseIsAwayRegistrationsAreTurnedAwayAndAfterwardsServedAgain)
{
    // A delivery whose outcome could not be written is run again once its claim lapses, which the time limit
    // keeps short here.
    const ServerProcess server =
        startServerProcess(database_, {"--deliver-timeout", "2", "--deliver", "echo $REGISTRATION_NUMBER >> delivered",
                                       "--client-rate", "0"});
    ASSERT_NE(server.port, 0);
    LogReader log(*server.process);
    SteadyClients arrivals(4, toEachInTurn({server.port}), SteadyClients::AfterRefusal::GoOn);
    ASSERT_TRUE(waitFor([&] { return arrivals.count(200) >= 20; }));

    cluster_.stop();
    ASSERT_TRUE(waitFor([&] { return arrivals.count(503) >= 20; }));
    cluster_.start();
    const int storedBefore = arrivals.count(200);
    const bool servedAgain = waitFor([&] { return arrivals.count(200) >= storedBefore + 20; });
    arrivals.stop();
    ASSERT_TRUE(servedAgain) << log.stop();

    std::set<std::string> stored, numbers;
    for (const Row& row : listed(database_)) {
        stored.insert(row.owner);
        numbers.insert(std::to_string(row.number));
    }
    for (const auto& [owner, arrival] : arrivals.arrivals()) {
        const int status = arrival.answer.status;
        EXPECT_TRUE(status == 200 || status == 503) << owner << " was answered " << status;
        EXPECT_TRUE(status != 200 || stored.contains(owner)) << owner << " was answered 200 but is not stored";
    }
    EXPECT_TRUE(waitFor([&] {
        const std::vector<std::string> delivered = linesOf("delivered");
        return std::set<std::string>(delivered.begin(), delivered.end()) == numbers;
    })) << log.stop();
    log.stop();
    server.process->signal(SIGTERM);
    EXPECT_EQ(server.process->wait(30s).exitCode, 0);
}

// The database machine dying, under the set-up docs/server.md gives a vendor: a primary whose every commit waits
// for a synchronous standby, and two servers whose connection string names both and takes the one that accepts
// writes. The primary is killed with SIGKILL while six clients post, and the standby promoted once both servers
// have turned registrations away. Meanwhile every answer is 503 with Retry-After, /health's too; after the
// promotion both servers say they can store and do so again without a restart; every registration answered 200 is on
// the new primary once, and delivered.
TEST_F(SharedDatabase, RegistrationsAnswered200OutliveTheDatabaseMachineAndTheServersGoOnOnThePromotedStandby)
{
    PostgresCluster standby({cluster_, "standby"});
    cluster_.requireSynchronousStandby("standby");
    ASSERT_TRUE(waitFor([&] { return cluster_.replicationTo("standby") == "sync"; }));
    const std::string both = readWriteConnectionString({&cluster_, &standby}, "kundregistrering");
    const std::vector<std::string> delivering = {
        "--deliver-timeout", "2", "--deliver", "echo $REGISTRATION_NUMBER >> delivered", "--client-rate", "0"};
    ServerProcess first = startServerProcess(both, delivering), second = startServerProcess(both, delivering);
    ASSERT_NE(first.port, 0) << first.process->wait(1s).err;
    ASSERT_NE(second.port, 0) << second.process->wait(1s).err;
    LogReader firstLog(*first.process), secondLog(*second.process);
    const auto logs = [&] { return firstLog.stop() + secondLog.stop(); };

    SteadyClients arrivals(6, toEachInTurn({first.port, second.port}), SteadyClients::AfterRefusal::GoOn);
    const auto from = [](std::size_t server) {
        return [server](const SteadyClients::Arrival& a) { return serverOf(a.client, a.n, 2) == server; };
    };
    ASSERT_TRUE(waitFor([&] { return arrivals.count(200) >= 100; }));
    const auto killed = Clock::now();
    cluster_.kill();
    ASSERT_TRUE(waitFor(
        [&] { return arrivals.count(503, killed, from(0)) >= 5 && arrivals.count(503, killed, from(1)) >= 5; }));
    // What a load balancer asks each server.
    const auto health = [](const ServerProcess& server) {
        const auto answer = httplib::Client("127.0.0.1", server.port).Get("/health");
        return answer ? answer->status : 0;
    };
    EXPECT_EQ(health(first), 503);
    EXPECT_EQ(health(second), 503);
    standby.promote();
    const auto promoted = Clock::now();
    EXPECT_TRUE(waitFor([&] { return health(first) == 200 && health(second) == 200; }));
    const bool servedAgain = waitFor(
        [&] { return arrivals.count(200, promoted, from(0)) >= 50 && arrivals.count(200, promoted, from(1)) >= 50; });
    arrivals.stop();
    ASSERT_TRUE(servedAgain) << logs();

    std::map<std::string, int> stored;
    std::set<std::string> numbers;
    for (const Row& row : listed(standby.connectionString("kundregistrering"))) {
        ++stored[row.owner];
        numbers.insert(std::to_string(row.number));
    }
    for (const auto& [owner, arrival] : arrivals.arrivals()) {
        const Answer& answer = arrival.answer;
        if (answer.status == 200) {
            EXPECT_EQ(stored[owner], 1) << owner << " was answered 200";
            continue;
        }
        // One whose commit was under way when the primary died may be stored though answered 503.
        EXPECT_EQ(answer.status, 503) << owner;
        EXPECT_EQ(answer.retryAfter, "5") << owner;
        EXPECT_GE(arrival.at, killed) << owner << " was answered " << answer.status << " before the primary died";
    }
    EXPECT_TRUE(waitFor(
        [&] {
            const std::vector<std::string> delivered = linesOf("delivered");
            return std::set<std::string>(delivered.begin(), delivered.end()) == numbers;
        },
        5min))
        << logs();
    logs();
    for (ServerProcess* server : {&first, &second}) {
        server->process->signal(SIGTERM);
        EXPECT_EQ(server->process->wait(30s).exitCode, 0);
    }
}

} // namespace
