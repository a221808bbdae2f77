#pragma once

#include "server/store/Delivery.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

// A delivery as one line of text, for a person.
std::string deliveryText(const Delivery& delivery);

// The delivery's state, when delivered (ISO 8601), its attempts and its last error, as CSV and JSON give them
// after the registration's own fields; all empty for a registration stored before deliveries.
inline constexpr std::array<std::string_view, 4> DeliveryFieldNames = {"delivery", "delivered", "attempts",
                                                                       "last_error"};
std::array<std::string, 4> deliveryFields(const std::optional<Delivery>& delivery);
