/*
 * Builds 8 clients spread round-robin over `ports` (with two ports, clients 0, 2, 4 and 6 share
 * the first), has postTogether run their posts, then sets manual iteration time per registration;
 * unless exactly 800 answer times come back, the run is skipped.
 */
#include "bench/server/EightClients.h"

#include "bench/server/RegistrationClient.h"
#include "tests/support/server/PostingClients.h"

#include <algorithm>
#include <memory>

void measureEightClients(benchmark::State& state, const std::vector<int>& ports)
{
    constexpr int Clients = 8;
    constexpr int EachPosts = 100;
    std::vector<std::unique_ptr<RegistrationClient>> clients;
    for (int c = 0; c < Clients; ++c)
        clients.push_back(std::make_unique<RegistrationClient>(ports[std::size_t(c) % ports.size()]));
    PostedTogether posted =
        postTogether(Clients, EachPosts, [&](int c, int) { return clients[std::size_t(c)]->post(); });
    std::vector<double>& all = posted.answerSeconds;
    if (all.size() != std::size_t(Clients * EachPosts))
        return state.SkipWithError("a registration was not answered 200");
    std::sort(all.begin(), all.end());
    state.SetIterationTime(posted.seconds / double(all.size()));
    // With 800 sorted times, index 792 gives the 99th percentile and index 400 the median.
    state.counters["p99_ms"] = all[all.size() * 99 / 100] * 1e3;
    state.counters["median_ms"] = all[all.size() / 2] * 1e3;
}
