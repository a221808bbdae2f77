// The registration server among a crowd from one address, each measurement on a fresh server program with its
// default limits, run as a vendor runs it, as a child process whose memory the kernel reports:
// - its peak resident memory while 1,500 connections from one address each send 442 KiB of a 500 KiB body at
//   once and the rest at 1,200 bytes a second, against its peak while 50 customers from 50 addresses send the
//   largest registration the program can send, all at once; and its resident memory 3 s after the crowd left,
//   against idle;
// - the median answer to a registration from another address while one address holds 9,000 connections that
//   send nothing, against none held;
// and, on the server in the benchmark's process, registrations a second from 8 addresses posting 40 each (an
// office's burst) with the limits on, against off.
#include "bench/support/FigureRows.h"
#include "bench/support/Median.h"
#include "bench/support/Repeated.h"

#include "tests/support/core/TemporaryDirectory.h"
#include "tests/support/server/BodyCrowd.h"
#include "tests/support/server/LargestRegistration.h"
#include "tests/support/server/LoopbackClient.h"
#include "tests/support/server/OpenFiles.h"
#include "tests/support/server/ProcessMemory.h"
#include "tests/support/server/RawConnection.h"
#include "tests/support/server/RunningServer.h"
#include "tests/support/server/ServerProcess.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string loopback(int host) { return "127.0.0." + std::to_string(host); }

std::string registration(const std::string& owner) { return "Tagare=" + owner + "&Email=kund%40exempel.se"; }

class Server {
public:
    Server() : started_(startServerProcess((directory_.path() / "r.db").string()))
    {
        if (started_.port == 0)
            throw std::runtime_error("the server did not start");
        // The store opened and the first answer given, as on a server that has run a while.
        if (LoopbackClient(port(), loopback(250)).post(registration("F%F6rsta")).status != 200)
            throw std::runtime_error("the server did not store the first registration");
    }
    ~Server()
    {
        started_.process->signal(SIGTERM);
        started_.process->wait(std::chrono::seconds(30));
    }

    int port() const { return started_.port; }
    double residentMiB() const { return double(residentMemoryKiB(started_.process->pid())) / 1024; }
    double peakMiB() const { return double(peakResidentMemoryKiB(started_.process->pid())) / 1024; }

private:
    CurrentTemporaryDirectory directory_;
    ServerProcess started_;
};

// 50 customers from 50 addresses, each sending the largest registration at once; throws unless all are stored.
void fiftyLargestBodies(int port)
{
    static const std::string body = largestRegistrationBody();
    std::vector<int> statuses(50);
    std::vector<std::thread> customers;
    for (std::size_t i = 0; i < statuses.size(); ++i)
        customers.emplace_back([&, i] { statuses[i] = LoopbackClient(port, loopback(int(10 + i))).post(body).status; });
    for (std::thread& customer : customers)
        customer.join();
    for (const int status : statuses)
        if (status != 200)
            throw std::runtime_error("a customer was answered " + std::to_string(status));
}

// Arg 0: the 50 customers; 1: the crowd, and its aftermath.
void BM_ServerMemoryAmongACrowd(benchmark::State& state)
{
    for (auto _ : state)
        try {
            Server server;
            if (state.range(0) == 0) {
                fiftyLargestBodies(server.port());
                state.counters["peak_mib"] = server.peakMiB();
                continue;
            }
            const double idle = server.residentMiB();
            {
                BodyCrowd crowd(
                    server.port(), {loopback(2)},
                    {.connections = 1500, .bodyBytes = 500000, .atOnce = 442 * 1024, .bytesPerSecond = 1200});
                crowd.waitUntilSentAtOnce();
                if (LoopbackClient(server.port(), loopback(3)).post(registration("Under")).status != 200)
                    throw std::runtime_error("a customer was not served beside the crowd");
                state.counters["peak_mib"] = server.peakMiB();
            }
            std::this_thread::sleep_for(std::chrono::seconds(3));
            state.counters["after_mib"] = server.residentMiB();
            state.counters["idle_mib"] = idle;
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            break;
        }
}
BENCHMARK(BM_ServerMemoryAmongACrowd)->Arg(0)->Arg(1)->Iterations(1)->Apply(repeated);

// Arg: the connections one address holds, sending nothing; median_ms of 20 registrations from another address.
void BM_RegistrationBesideOneAddressCrowd(benchmark::State& state)
{
    const std::size_t crowdSize = std::size_t(state.range(0));
    allowOpenFiles(crowdSize + 1024);
    for (auto _ : state)
        try {
            Server server;
            std::vector<int> crowd;
            for (std::size_t i = 0; i < crowdSize; ++i)
                crowd.push_back(connectToLoopback(server.port(), 10, false, loopback(2)));
            std::vector<double> answers;
            for (int i = 0; i < 20; ++i) {
                const auto sent = Clock::now();
                if (LoopbackClient(server.port(), loopback(3)).post(registration("Kund")).status != 200)
                    throw std::runtime_error("a customer was not answered 200");
                answers.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
            }
            for (const int fd : crowd)
                if (fd >= 0)
                    close(fd);
            state.counters["median_ms"] = median(answers);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            break;
        }
}
BENCHMARK(BM_RegistrationBesideOneAddressCrowd)->Arg(0)->Arg(9000)->Iterations(1)->Apply(repeated);

// Arg 1: the limits as shipped; 0: none. Registrations a second from 8 addresses posting 40 each at once.
void BM_EightAddresses(benchmark::State& state)
{
    constexpr int Clients = 8, Each = 40;
    for (auto _ : state) {
        CurrentTemporaryDirectory directory;
        ServerSettings settings;
        if (state.range(0) == 0)
            settings.clients = ClientLimits::none();
        RunningServer server((directory.path() / "r.db").string(), settings);
        std::vector<int> stored(Clients);
        std::vector<std::thread> clients;
        const auto start = Clock::now();
        for (int c = 0; c < Clients; ++c)
            clients.emplace_back([&, c] {
                LoopbackClient client(server.port(), loopback(20 + c));
                for (int i = 0; i < Each; ++i)
                    stored[std::size_t(c)] += client.post(registration("Kontor" + std::to_string(i))).status == 200;
            });
        for (std::thread& client : clients)
            client.join();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        for (const int count : stored)
            if (count != Each)
                return state.SkipWithError("a registration was not answered 200");
        state.counters["per_s"] = Clients * Each / seconds;
    }
}
BENCHMARK(BM_EightAddresses)->Arg(0)->Arg(1)->Iterations(1)->Apply(repeated);

// The rows of the table.
[[maybe_unused]] const bool rows = addFigureRows({
    {"server peak RSS, 1,500 bodies from one address vs 50 largest (MiB)",
     counterOf("BM_ServerMemoryAmongACrowd/1", "peak_mib", "max"),
     counterOf("BM_ServerMemoryAmongACrowd/0", "peak_mib", "max"), "<= 1.5"},
    {"server RSS 3 s after that crowd left vs idle (MiB)",
     counterOf("BM_ServerMemoryAmongACrowd/1", "after_mib", "max"),
     counterOf("BM_ServerMemoryAmongACrowd/1", "idle_mib"), "<= 1.25"},
    {"server answer, one address holding 9,000 connections (ms)",
     counterOf("BM_RegistrationBesideOneAddressCrowd/9000", "median_ms"),
     counterOf("BM_RegistrationBesideOneAddressCrowd/0", "median_ms"), "<= 1.5"},
    {"server, registrations/s from 8 addresses, limits on vs off", counterOf("BM_EightAddresses/1", "per_s"),
     counterOf("BM_EightAddresses/0", "per_s"), ">= 0.95"},
});

} // namespace
