#pragma once

#include <string_view>

// Writes why a send failed to stderr, one line with the time in UTC, for support; the window only ever shows
// the failure line.
void logFailure(std::string_view reason);
