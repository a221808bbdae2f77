#pragma once

#include "server/http/FormBody.h"
#include "server/store/Registration.h"

#include <optional>
#include <vector>

// Picks the twelve fields out of a parsed form: names match exactly, the first of duplicates wins, other
// names are ignored, a missing field is "". Nothing when the form carries no e-mail address, since then it
// is no registration the licence key could be sent for.
std::optional<RegistrationFieldValues> registrationFields(const std::vector<FormField>& form);
