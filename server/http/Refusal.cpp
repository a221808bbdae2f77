/*
 * Maps each Refusal to the name the log and metrics show it by.
 */
#include "server/http/Refusal.h"

std::string_view nameOf(Refusal why)
{
    switch (why) {
    case Refusal::None:
        return "none";
    case Refusal::Busy:
        return "busy";
    case Refusal::StoreForNow:
        return "store_unavailable";
    case Refusal::StoreFailed:
        return "store_failed";
    case Refusal::TimedOut:
        return "timeout";
    case Refusal::TooLarge:
        return "too_large";
    case Refusal::Malformed:
        return "malformed";
    case Refusal::ConnectionLimit:
        return "connection_limit";
    case Refusal::RateLimit:
        return "rate_limit";
    case Refusal::BodyBudget:
        return "body_budget";
    case Refusal::Descriptors:
        return "descriptors";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer, which is
    // then named like None.
    return "none";
}
