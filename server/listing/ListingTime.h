#pragma once

#include <optional>
#include <string>
#include <string_view>

// The times of a listing. The database keeps the time a registration arrived as UTC, "YYYY-MM-DD HH:MM:SS".

// A time given to --since in ISO 8601, "2026-12-01", "2026-12-01T08:30", "2026-12-01T08:30:15" (a space may
// stand for the "T"), in UTC or with "Z", or with an offset such as "+01:00", as the database keeps it.
// Nothing when it is no such time.
std::optional<std::string> storedTimeOf(std::string_view iso8601);

// A stored time in ISO 8601 UTC: "YYYY-MM-DDTHH:MM:SSZ".
std::string iso8601Of(std::string_view stored);
