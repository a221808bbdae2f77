#pragma once

#include "tests/support/http/LoopbackServer.h"

#include <chrono>
#include <optional>
#include <ostream>
#include <span>
#include <string>

// Servers that misbehave, each with what the program must make of it: the reply text the status box gets, or
// the failure line. One table for every front end's exchange, so that they cannot drift apart.
namespace hostile_servers {

// The exchange's time limit in these cases; a stalling server stalls longer.
inline constexpr std::chrono::seconds TimeLimit{2};

struct Case {
    const char* what;
    std::optional<LoopbackServer::Handler> handler; // none: nothing listens
    std::optional<std::u16string> reply;            // none: the exchange fails
    bool slow = false;                              // the window is poked while the request runs
};

std::span<const Case> cases();

inline void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

} // namespace hostile_servers
