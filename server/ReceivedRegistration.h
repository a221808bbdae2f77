#pragma once

#include "registration/RegistrationFile.h"
#include "server/Delivery.h"
#include "server/FormBody.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The twelve fields of a registration: the registration file's eleven keys, then the e-mail address.
inline constexpr std::array<std::string_view, RegistrationKeys.size() + 1> RegistrationFieldNames = [] {
    std::array<std::string_view, RegistrationKeys.size() + 1> names{};
    std::copy(RegistrationKeys.begin(), RegistrationKeys.end(), names.begin());
    names.back() = "Email";
    return names;
}();

using RegistrationFieldValues = std::array<std::string, RegistrationFieldNames.size()>; // UTF-8

struct ReceivedRegistration {
    long long number = 0;
    std::string received; // UTC, "YYYY-MM-DD HH:MM:SS"
    RegistrationFieldValues values;
    // Nothing for a registration stored before the server handed registrations on.
    std::optional<Delivery> delivery;

    const std::string& email() const { return values.back(); }
};

// Picks the twelve fields out of a parsed form: names match exactly, the first of duplicates wins, other
// names are ignored, a missing field is "". Nothing when the form carries no e-mail address, since then it
// is no registration the licence key could be sent for.
std::optional<RegistrationFieldValues> registrationFields(const std::vector<FormField>& form);
