// How a registration's delivery is shown in each listing format.
#include "server/listing/DeliveryText.h"

#include "server/listing/ListingTime.h"

#include <string>

namespace {

// Example: 1 gives "1 attempt", and 0 or 3 give "0 attempts" or "3 attempts".
std::string attemptsText(int attempts) { return std::to_string(attempts) + (attempts == 1 ? " attempt" : " attempts"); }

// An absent time becomes an empty string.
std::string shown(const std::optional<StoreTime>& time) { return time ? utcText(*time) : ""; }

} // namespace

std::string deliveryText(const Delivery& delivery)
{
    switch (delivery.state) {
    case Delivery::State::Delivered:
        return "delivered " + shown(delivery.delivered) + " UTC, " + attemptsText(delivery.attempts);
    case Delivery::State::Failed:
        return "failed after " + attemptsText(delivery.attempts) + ": " + delivery.lastError;
    case Delivery::State::Due:
        // Due leaves the switch and gets the text below, which depends on whether any attempt has
        // been made yet.
        break;
    }
    // No attempt yet gives "due from <time> UTC", or just "due" when no next attempt is set.
    if (delivery.attempts == 0)
        return delivery.nextAttempt ? "due from " + utcText(*delivery.nextAttempt) + " UTC" : "due";
    // Example: two attempts with a next time and the error "timeout" give "due, 2 attempts, next
    // try <time> UTC: timeout".
    std::string text = "due, " + attemptsText(delivery.attempts);
    if (delivery.nextAttempt)
        text += ", next try " + utcText(*delivery.nextAttempt) + " UTC";
    return delivery.lastError.empty() ? text : text + ": " + delivery.lastError;
}

std::array<std::string, 4> deliveryFields(const std::optional<Delivery>& delivery)
{
    // All four fields are empty strings.
    if (!delivery)
        return {};
    // The order follows DeliveryFieldNames: state, delivered, attempts, last_error.
    return {stateName(delivery->state), delivery->delivered ? iso8601Of(*delivery->delivered) : "",
            std::to_string(delivery->attempts), delivery->lastError};
}
