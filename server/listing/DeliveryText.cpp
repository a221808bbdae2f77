// How a registration's delivery is shown in each listing format.
#include "server/listing/DeliveryText.h"

#include "server/listing/ListingTime.h"

#include <string>

namespace {

std::string attemptsText(int attempts) { return std::to_string(attempts) + (attempts == 1 ? " attempt" : " attempts"); }

} // namespace

std::string deliveryText(const Delivery& delivery)
{
    switch (delivery.state) {
    case Delivery::State::Delivered:
        return "delivered " + delivery.delivered + " UTC, " + attemptsText(delivery.attempts);
    case Delivery::State::Failed:
        return "failed after " + attemptsText(delivery.attempts) + ": " + delivery.lastError;
    case Delivery::State::Due:
        break;
    }
    if (delivery.attempts == 0)
        return delivery.nextAttempt.empty() ? "due" : "due from " + delivery.nextAttempt + " UTC";
    std::string text = "due, " + attemptsText(delivery.attempts);
    if (!delivery.nextAttempt.empty())
        text += ", next try " + delivery.nextAttempt + " UTC";
    return delivery.lastError.empty() ? text : text + ": " + delivery.lastError;
}

std::array<std::string, 4> deliveryFields(const std::optional<Delivery>& delivery)
{
    if (!delivery)
        return {};
    return {stateName(delivery->state), delivery->delivered.empty() ? "" : iso8601Of(delivery->delivered),
            std::to_string(delivery->attempts), delivery->lastError};
}
