#pragma once

#include "server/http/Refusal.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// Every refusal by a limit on clients (ClientLimitRefusals) counted once, in one place: a total of each kind since the
// start, for the log and for metrics, and who was refused since the log last said it, for the log's busiest clients.
class Refusals {
public:
    // Each client's count is kept for at most this many clients between two log lines; the total for all.
    static constexpr std::size_t MostClientsCounted = 1024;

    // `counted`, when given, hears of each refusal as it is counted, on the thread that counts it.
    explicit Refusals(std::function<void(Refusal)> counted = {}) : counted_(std::move(counted)) {}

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
    static std::size_t index(Refusal kind) { return clientLimitIndex(kind); }

    std::function<void(Refusal)> counted_;
    std::array<std::atomic<std::uint64_t>, ClientLimitRefusals.size()> totals_{};
    std::mutex mutex_;
    std::array<std::map<std::string, std::uint64_t>, ClientLimitRefusals.size()> byClient_;
};
