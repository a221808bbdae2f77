#pragma once

#include "server/listing/ShownValues.h"

#include <ostream>

// One JSON object on a line of its own.
void writeJsonRecord(std::ostream& out, const ReceivedRegistration& registration, const ShownValues& values);
