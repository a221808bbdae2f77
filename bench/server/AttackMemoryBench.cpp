// The registration server's peak resident memory while 50 connections each send a chunked POST whose chunk's
// size line never ends (a chunk extension that goes on), each until the server closes it, against its peak
// while 50 customers each send the largest registration the program can send, all at once. Each measurement
// runs a fresh server program and reads its peak from the kernel before stopping it.
#include "bench/support/FigureRows.h"
#include "bench/support/ProcessPeakMemory.h"
#include "bench/support/Repeated.h"

#include "tests/support/core/TemporaryDirectory.h"
#include "tests/support/server/LargestRegistration.h"
#include "tests/support/server/RawExchange.h"
#include "tests/support/server/ServerProcess.h"

#include <benchmark/benchmark.h>

#include <csignal>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int Connections = 50;
// Each attacker's bound, far past what the server reads of a request before it answers.
constexpr std::size_t MostSent = 256 * 1024 * 1024;

const std::string PostHeader = "POST /Morkel.asp HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                               "Content-Type: application/x-www-form-urlencoded\r\n";

// A customer's whole request; the answer's status.
int sendLargestRegistration(int port)
{
    static const std::string body = largestRegistrationBody();
    const std::string request =
        PostHeader + "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    return statusOf(rawExchange(port, request).bytes);
}

// The attack, sent until the server closes the connection; the answer's status, 0 when it was not closed.
int sendEndlessChunkExtension(int port)
{
    const EndlessAnswer sent =
        endlessExchange(port, PostHeader + "Transfer-Encoding: chunked\r\n\r\n1;x=", "aaaaaaaa", MostSent);
    return sent.answer.closed ? statusOf(sent.answer.bytes) : 0;
}

// The server's peak resident memory in MiB after `send` ran on every connection at once; throws when a
// connection was not answered `status`.
double serverPeakMiB(const std::function<int(int port)>& send, int status)
{
    CurrentTemporaryDirectory directory;
    const std::string database = (directory.path() / "registrations.db").string();
    // 50 connections from one address, each measuring what a single request may cost: no limits on a client.
    const ServerProcess server =
        startServerProcess(database, {"--client-connections", "0", "--client-rate", "0", "--body-budget", "0"});
    if (server.port == 0)
        throw std::runtime_error("the server did not start");
    std::vector<int> statuses(Connections);
    std::vector<std::thread> connections;
    for (std::size_t i = 0; i < statuses.size(); ++i)
        connections.emplace_back([&, i] { statuses[i] = send(server.port); });
    for (std::thread& connection : connections)
        connection.join();
    const long peak = processPeakMemoryKiB(server.process->pid());
    server.process->signal(SIGTERM);
    server.process->wait(std::chrono::seconds(30));
    for (const int answered : statuses)
        if (answered != status)
            throw std::runtime_error("a connection was answered " + std::to_string(answered));
    return double(peak) / 1024;
}

// Arg 0: the customers; 1: the attackers.
void BM_ServerPeakMemory(benchmark::State& state)
{
    const bool attack = state.range(0) != 0;
    for (auto _ : state)
        try {
            state.counters["peak_mib"] =
                attack ? serverPeakMiB(sendEndlessChunkExtension, 400) : serverPeakMiB(sendLargestRegistration, 200);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            break;
        }
}
BENCHMARK(BM_ServerPeakMemory)->Arg(0)->Arg(1)->Iterations(1)->Apply(repeated);

// The rows of the table.
[[maybe_unused]] const bool rows = addFigureRows({
    {"server peak RSS, 50 attackers vs 50 largest bodies (MiB)", counterOf("BM_ServerPeakMemory/1", "peak_mib", "max"),
     counterOf("BM_ServerPeakMemory/0", "peak_mib", "max"), "<= 1.10"},
});

} // namespace
