#pragma once

#include "server/ReceivedRegistration.h"

#include <array>
#include <optional>
#include <ostream>
#include <string>

// The forms of ListingWriter, each value already resolved for showing.
using ShownValues = RegistrationFieldValues;

void writeTextRecord(std::ostream& out, const ReceivedRegistration& registration, const ShownValues& values);
void writeCsvHeader(std::ostream& out);
void writeCsvRecord(std::ostream& out, const ReceivedRegistration& registration, const ShownValues& values);
void writeJsonRecord(std::ostream& out, const ReceivedRegistration& registration, const ShownValues& values);

// A delivery as one line of text, for a person.
std::string deliveryText(const Delivery& delivery);
// The delivery's state, when delivered (ISO 8601), its attempts and its last error, as CSV and JSON give them
// after the registration's own fields; all empty for a registration stored before deliveries.
inline constexpr std::array<std::string_view, 4> DeliveryFieldNames = {"delivery", "delivered", "attempts",
                                                                       "last_error"};
std::array<std::string, 4> deliveryFields(const std::optional<Delivery>& delivery);
