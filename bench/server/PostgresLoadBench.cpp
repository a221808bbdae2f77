// The registration server storing in PostgreSQL, each commit on the disk: registrations from 8 clients at once
// to one server and to two on the same database, against a plain libpq client that stores the same rows with
// the same statement from 8 connections, one registration to a commit.
#include "bench/server/EightClients.h"
#include "bench/support/FigureRows.h"
#include "bench/support/Repeated.h"

#include "server/store/OpenStore.h"
#include "server/store/PostgresStore.h"
#include "tests/support/postgres/PostgresCluster.h"
#include "tests/support/server/RunningServer.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <libpq-fe.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

PostgresCluster& cluster()
{
    static PostgresCluster durable(PostgresCluster::Durability::Durable);
    return durable;
}

// An empty database with the store's tables.
std::string freshDatabase()
{
    static int made = 0;
    const std::string database = cluster().createDatabase("bench" + std::to_string(++made));
    PostgresStore{database};
    return database;
}

// What the server's store writes for one registration: the registration (Tagare and Email as the clients
// send them) and its delivery.
constexpr const char* InsertOne =
    "WITH stored AS (INSERT INTO registrations (\"Tagare\", \"Date\", \"Adr1\", \"Adr2\", \"Postnr\", \"Ort\", "
    "\"Orgnr\", \"Tel\", \"Fax\", \"Kontakt\", \"Dealer\", \"Email\") VALUES ($1, '', '', '', '', '', '', '', '', "
    "'', '', $2) RETURNING number) INSERT INTO deliveries (number) SELECT number FROM stored";

bool insertMany(const std::string& database, int count)
{
    const std::unique_ptr<PGconn, decltype(&PQfinish)> connection(PQconnectdb(database.c_str()), PQfinish);
    if (PQstatus(connection.get()) != CONNECTION_OK)
        return false;
    const char* values[] = {"Åsa", "kund@exempel.se"};
    for (int i = 0; i < count; ++i) {
        const std::unique_ptr<PGresult, decltype(&PQclear)> result(
            PQexecParams(connection.get(), InsertOne, 2, nullptr, values, nullptr, nullptr, 0), PQclear);
        if (PQresultStatus(result.get()) != PGRES_COMMAND_OK)
            return false;
    }
    return true;
}

void BM_PlainLibpqEightConnections(benchmark::State& state)
{
    constexpr int Connections = 8;
    constexpr int EachInserts = 100;
    for (auto _ : state) {
        const std::string database = freshDatabase();
        std::vector<std::thread> clients;
        std::vector<char> stored(Connections);
        const auto start = Clock::now();
        for (int c = 0; c < Connections; ++c)
            clients.emplace_back([&, c] { stored[std::size_t(c)] = insertMany(database, EachInserts); });
        for (std::thread& client : clients)
            client.join();
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        if (std::count(stored.begin(), stored.end(), 1) != Connections)
            return state.SkipWithError("an INSERT failed");
        state.SetIterationTime(elapsed / (Connections * EachInserts));
    }
}
BENCHMARK(BM_PlainLibpqEightConnections)->Iterations(1)->UseManualTime()->Apply(repeated);

// Arg: how many servers share the database, the clients spread over them.
void BM_PostgresEightClients(benchmark::State& state)
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    for (auto _ : state) {
        const std::string database = freshDatabase();
        std::vector<std::unique_ptr<RunningServer>> servers;
        std::vector<int> ports;
        for (int i = 0; i < state.range(0); ++i) {
            // 8 clients from one address, 100 registrations each: no limits on a client.
            servers.push_back(
                std::make_unique<RunningServer>(openStore(database), ServerSettings{.clients = ClientLimits::none()}));
            ports.push_back(servers.back()->port());
        }
        measureEightClients(state, ports);
    }
}
BENCHMARK(BM_PostgresEightClients)->Arg(1)->Arg(2)->Iterations(1)->UseManualTime()->Apply(repeated);

// PostgreSQL on this machine, each commit on the disk.
[[maybe_unused]] const bool rows = addFigureRows({
    {"server on PostgreSQL, 8 clients (ms/reg.)", timeOf("BM_PostgresEightClients/1", Milliseconds),
     timeOf("BM_PlainLibpqEightConnections", Milliseconds), "<= 1.10"},
    {"PostgreSQL, two servers vs one (ms/reg.)", timeOf("BM_PostgresEightClients/2", Milliseconds),
     timeOf("BM_PostgresEightClients/1", Milliseconds), "(information)"},
    {"PostgreSQL, 1 server(s), p99; floor: median (ms)", counterOf("BM_PostgresEightClients/1", "p99_ms"),
     counterOf("BM_PostgresEightClients/1", "median_ms"), "(p99 / median)"},
    {"PostgreSQL, 2 server(s), p99; floor: median (ms)", counterOf("BM_PostgresEightClients/2", "p99_ms"),
     counterOf("BM_PostgresEightClients/2", "median_ms"), "(p99 / median)"},
});

} // namespace
