#pragma once

#include "server/http/Refusals.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

// Says in the log what the server turned away: for each kind of refusal at most one line an interval, with how
// many since its last line and the busiest clients, never a line for each refusal.
class RefusalLog {
public:
    using Clock = std::chrono::steady_clock;

    RefusalLog(Refusals& refusals, std::chrono::seconds interval, std::function<void(const std::string&)> write);

    // Writes a line for each kind refused since its last line, if that was at least an interval ago; `all`
    // writes them whatever the time, as the server stops.
    void writeDue(Clock::time_point now, bool all = false);

private:
    struct Said {
        std::uint64_t total = 0;
        Clock::time_point at;
        bool ever = false;
    };

    Refusals& refusals_;
    const std::chrono::seconds interval_;
    const std::function<void(const std::string&)> write_;
    const Clock::time_point started_ = Clock::now();
    std::array<Said, ClientLimitRefusals.size()> said_{};
};
