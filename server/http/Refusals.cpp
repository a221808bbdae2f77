#include "server/http/Refusals.h"

#include <algorithm>

std::string_view nameOf(Refusal kind)
{
    switch (kind) {
    case Refusal::ConnectionLimit:
        return "connection_limit";
    case Refusal::RateLimit:
        return "rate_limit";
    case Refusal::BodyBudget:
        return "body_budget";
    case Refusal::Descriptors:
        return "descriptors";
    }
    return "unknown";
}

void Refusals::count(Refusal kind, const std::string& client)
{
    totals_[index(kind)].fetch_add(1, std::memory_order_relaxed);
    const std::lock_guard lock(mutex_);
    auto& clients = byClient_[index(kind)];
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
