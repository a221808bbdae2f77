#pragma once

#include "server/listing/ShownValues.h"

#include <ostream>

// "[number]", "received=<time> UTC", then "Name=value" for the twelve fields and the delivery, each on a line
// of its own: control characters other than tab, C1 as well as C0, are shown as "\xHH".
void writeTextRecord(std::ostream& out, const ReceivedRegistration& registration, const ShownValues& values);
