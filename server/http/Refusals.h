#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// Why the server turned a client away, one kind for each of its limits.
enum class Refusal {
    ConnectionLimit, // a client's open connections: the new one closed at once
    RateLimit,       // a client's registrations a minute: 429
    BodyBudget,      // the bodies in flight: 503 after waiting for room
    Descriptors,     // descriptors running short: the newcomer, or the busiest client's connection, closed
};
inline constexpr std::array AllRefusals = {Refusal::ConnectionLimit, Refusal::RateLimit, Refusal::BodyBudget,
                                           Refusal::Descriptors};

// Its name in the log and in metrics: "connection_limit", "rate_limit", "body_budget", "descriptors".
std::string_view nameOf(Refusal kind);

// Every refusal counted once, in one place: a total of each kind since the start, for the log and for metrics,
// and who was refused since the log last said it, for the log's busiest clients.
class Refusals {
public:
    // Each client's count is kept for at most this many clients between two log lines; the total for all.
    static constexpr std::size_t MostClientsCounted = 1024;

    void count(Refusal kind, const std::string& client);

    // Refusals of `kind` since the server started.
    std::uint64_t total(Refusal kind) const { return totals_[index(kind)].load(std::memory_order_relaxed); }

    struct Busiest {
        std::string client;
        std::uint64_t count;
    };
    // The clients refused most often since the last call, at most `most` of them, busiest first; forgets them.
    std::vector<Busiest> takeBusiest(Refusal kind, std::size_t most);

private:
    static std::size_t index(Refusal kind) { return std::size_t(kind); }

    std::array<std::atomic<std::uint64_t>, AllRefusals.size()> totals_{};
    std::mutex mutex_;
    std::array<std::map<std::string, std::uint64_t>, AllRefusals.size()> byClient_;
};
