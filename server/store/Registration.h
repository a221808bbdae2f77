#pragma once

#include "registration/RegistrationFile.h"
#include "server/store/Delivery.h"
#include "server/store/StoreTime.h"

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
    StoreTime received;
    RegistrationFieldValues values;
    // Nothing for a registration stored before the server handed registrations on.
    std::optional<Delivery> delivery;

    const std::string& email() const { return values.back(); }
};
