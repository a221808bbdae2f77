#pragma once

#include "server/ReceivedRegistration.h"

#include <ostream>

// The forms of ListingWriter, each value already resolved for showing.
using ShownValues = RegistrationFieldValues;

void writeTextRecord(std::ostream& out, const ReceivedRegistration& registration, const ShownValues& values);
void writeCsvHeader(std::ostream& out);
void writeCsvRecord(std::ostream& out, const ReceivedRegistration& registration, const ShownValues& values);
void writeJsonRecord(std::ostream& out, const ReceivedRegistration& registration, const ShownValues& values);
