#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// Why the server turned a client away, one kind for each of its limits.
enum class LimitRefusal {
    ConnectionLimit, // a client's open connections: the new one closed at once
    RateLimit,       // a client's registrations a minute: 429
    BodyBudget,      // the bodies in flight: 503 after waiting for room
    Descriptors,     // descriptors running short: the newcomer, or the busiest client's connection, closed
};
inline constexpr std::array AllLimitRefusals = {LimitRefusal::ConnectionLimit, LimitRefusal::RateLimit,
                                                LimitRefusal::BodyBudget, LimitRefusal::Descriptors};

// Its name in the log and in metrics: "connection_limit", "rate_limit", "body_budget", "descriptors".
std::string_view nameOf(LimitRefusal kind);

// Every refusal counted once, in one place: a total of each kind since the start, for the log and for metrics,
// and who was refused since the log last said it, for the log's busiest clients.
class Refusals {
public:
    // Each client's count is kept for at most this many clients between two log lines; the total for all.
    static constexpr std::size_t MostClientsCounted = 1024;

    // `counted`, when given, hears of each refusal as it is counted, on the thread that counts it.
    explicit Refusals(std::function<void(LimitRefusal)> counted = {}) : counted_(std::move(counted)) {}

    void count(LimitRefusal kind, const std::string& client);

    // Refusals of `kind` since the server started.
    std::uint64_t total(LimitRefusal kind) const { return totals_[index(kind)].load(std::memory_order_relaxed); }

    struct Busiest {
        std::string client;
        std::uint64_t count;
    };
    // The clients refused most often since the last call, at most `most` of them, busiest first; forgets them.
    std::vector<Busiest> takeBusiest(LimitRefusal kind, std::size_t most);

private:
    static std::size_t index(LimitRefusal kind) { return std::size_t(kind); }

    std::function<void(LimitRefusal)> counted_;
    std::array<std::atomic<std::uint64_t>, AllLimitRefusals.size()> totals_{};
    std::mutex mutex_;
    std::array<std::map<std::string, std::uint64_t>, AllLimitRefusals.size()> byClient_;
};
