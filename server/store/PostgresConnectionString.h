#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

// libpq's reading of a connection string, a postgresql:// URI or key=value words: each keyword given, with its
// value; nothing when libpq reads no connection string in the text.
std::optional<std::vector<std::pair<std::string, std::string>>> connectionWords(const std::string& conninfo);

// The connection string as messages show it: as given, or as key=value words without the password when it
// has one.
std::string shownConnectionString(const std::string& conninfo);
