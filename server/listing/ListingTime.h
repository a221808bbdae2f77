#pragma once

#include "server/store/StoreTime.h"

#include <optional>
#include <string>
#include <string_view>

// The times of a listing, in UTC to the second.

// A time given to --since in ISO 8601, "2026-12-01", "2026-12-01T08:30", "2026-12-01T08:30:15" (a space may
// stand for the "T"), in UTC or with "Z", or with an offset such as "+01:00", from the year 0 to 9999.
// Nothing when it is no such time.
std::optional<StoreTime> timeOfIso8601(std::string_view iso8601);

// "YYYY-MM-DD HH:MM:SS", as the text listing and the server's log show a time.
std::string utcText(StoreTime time);

// ISO 8601 UTC, "YYYY-MM-DDTHH:MM:SSZ", as CSV and JSON give a time.
std::string iso8601Of(StoreTime time);
