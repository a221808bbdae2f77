/*
 * Maps a parsed form onto the fixed registration fields by looking each name up in
 * RegistrationFieldNames, keeping the first value given for each name, and rejecting the result
 * when the last field is empty.
 */
#include "server/http/RegistrationFields.h"

#include <algorithm>

std::optional<RegistrationFieldValues> registrationFields(const std::vector<FormField>& form)
{
    RegistrationFieldValues values;
    std::array<bool, RegistrationFieldNames.size()> seen{};
    for (const FormField& field : form) {
        const auto known = std::find(RegistrationFieldNames.begin(), RegistrationFieldNames.end(), field.name);
        // For an unknown name this equals the array's size, and the short-circuit below keeps seen
        // from being read there.
        const auto index = std::size_t(known - RegistrationFieldNames.begin());
        if (known == RegistrationFieldNames.end() || seen[index])
            continue;
        seen[index] = true;
        values[index] = field.value;
    }
    // The last field is the e-mail address; a field that is present but empty counts the same as a
    // missing one.
    if (values.back().empty())
        return std::nullopt;
    return values;
}
