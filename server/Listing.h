#pragma once

#include "server/ReceivedRegistration.h"

#include <ostream>
#include <vector>

// Prints registrations in the registration file's own form, one section per registration:
// "[number]", "received=<time> UTC", then "Name=value" for the twelve fields, values byte for byte as
// received (UTF-8). Control characters other than tab are shown as "\xHH" so that every field stays on
// its own line.
void printRegistrations(std::ostream& out, const std::vector<ReceivedRegistration>& registrations);
