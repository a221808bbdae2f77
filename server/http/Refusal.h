#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// Why a request was refused: each refusal that a client is to try again after, or that tells of a client at
// fault. The last four are the limits on clients, refused before a request is read.
enum class Refusal {
    None,
    Busy,            // too many registrations wait to be stored (503)
    StoreForNow,     // the store cannot take one for now: a full disk, a locked or unreachable database (503)
    StoreFailed,     // storing failed otherwise (500)
    TimedOut,        // the request did not arrive in time (408)
    TooLarge,        // the body was over the limit (413)
    Malformed,       // no HTTP, or no registration in the body (400)
    ConnectionLimit, // a client's open connections: the new one closed at once
    RateLimit,       // a client's registrations a minute: 429
    BodyBudget,      // the bodies in flight: 503 after waiting for room
    Descriptors,     // descriptors running short: the newcomer, or the busiest client's connection, closed
};

inline constexpr std::array AllRefusals = {
    Refusal::Busy,      Refusal::StoreForNow,     Refusal::StoreFailed, Refusal::TimedOut,   Refusal::TooLarge,
    Refusal::Malformed, Refusal::ConnectionLimit, Refusal::RateLimit,   Refusal::BodyBudget, Refusal::Descriptors};
inline constexpr std::array ClientLimitRefusals = {Refusal::ConnectionLimit, Refusal::RateLimit, Refusal::BodyBudget,
                                                   Refusal::Descriptors};

// Its name in the log and in metrics: "busy", "store_unavailable", "connection_limit", …; "none" for None.
std::string_view nameOf(Refusal why);

// Where a limit on clients stands among ClientLimitRefusals.
constexpr std::size_t clientLimitIndex(Refusal why) { return std::size_t(why) - std::size_t(Refusal::ConnectionLimit); }
