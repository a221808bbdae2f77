#pragma once

#include "server/listing/ShownValues.h"

#include <ostream>

// RFC 4180: the header row of field names, then a record a registration.
void writeCsvHeader(std::ostream& out);
void writeCsvRecord(std::ostream& out, const ReceivedRegistration& registration, const ShownValues& values);
