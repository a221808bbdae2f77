#include "bench/EightClients.h"

#include "bench/RegistrationClient.h"

#include <algorithm>
#include <chrono>
#include <thread>

void measureEightClients(benchmark::State& state, const std::vector<int>& ports)
{
    constexpr int Clients = 8;
    constexpr int EachPosts = 100;
    std::vector<std::vector<double>> answers(Clients);
    std::vector<std::thread> clients;
    const auto start = std::chrono::steady_clock::now();
    for (int c = 0; c < Clients; ++c)
        clients.emplace_back([&, c] {
            RegistrationClient client(ports[std::size_t(c) % ports.size()]);
            for (int i = 0; i < EachPosts; ++i) {
                const auto sent = std::chrono::steady_clock::now();
                if (!client.post())
                    return;
                answers[std::size_t(c)].push_back(
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count());
            }
        });
    for (std::thread& client : clients)
        client.join();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::vector<double> all;
    for (const auto& some : answers)
        all.insert(all.end(), some.begin(), some.end());
    if (all.size() != std::size_t(Clients * EachPosts))
        return state.SkipWithError("a registration was not answered 200");
    std::sort(all.begin(), all.end());
    state.SetIterationTime(elapsed / double(all.size()));
    state.counters["p99_ms"] = all[all.size() * 99 / 100] * 1e3;
    state.counters["median_ms"] = all[all.size() / 2] * 1e3;
}
