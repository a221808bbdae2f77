/*
 * Counts client-limit refusals twice: as a lock-free total per kind, and under the mutex as a
 * per-client tally that takeBusiest swaps out and ranks by count.
 */
#include "server/http/Refusals.h"

#include <algorithm>

void Refusals::count(Refusal kind, const std::string& client)
{
    totals_[index(kind)].fetch_add(1, std::memory_order_relaxed);
    if (counted_)
        counted_(kind);
    const std::lock_guard lock(mutex_);
    auto& clients = byClient_[index(kind)];
    // Past MostClientsCounted distinct clients, newcomers go untallied while known ones keep
    // counting; the total above still includes them.
    if (clients.size() < MostClientsCounted || clients.count(client))
        ++clients[client];
}

std::vector<Refusals::Busiest> Refusals::takeBusiest(Refusal kind, std::size_t most)
{
    std::map<std::string, std::uint64_t> clients;
    {
        const std::lock_guard lock(mutex_);
        clients.swap(byClient_[index(kind)]);
    }
    std::vector<Busiest> busiest;
    for (const auto& [client, count] : clients)
        busiest.push_back({client, count});
    const auto first = busiest.begin() + std::ptrdiff_t(std::min(most, busiest.size()));
    std::partial_sort(busiest.begin(), first, busiest.end(),
                      [](const Busiest& a, const Busiest& b) { return a.count > b.count; });
    busiest.erase(first, busiest.end());
    return busiest;
}
