#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Looks a key up in a profile (INI) file by the rules described in Module1.h. Reads the file in chunks and
// stops as soon as the answer is known, so a large file costs only the part before the wanted section's end.
// Returns nothing when the file cannot be read as a regular file, or holds no such section or key.
std::optional<std::string> lookupProfileValue(const char* path, std::string_view section, std::string_view key);

// The lookup on text already in memory (line ends of any kind, no byte-order mark).
std::optional<std::string> lookupProfileValueInText(std::string_view text, std::string_view section,
                                                    std::string_view key);

// Several keys of one section in a single reading of the file; the answers in the order of `keys`.
std::vector<std::optional<std::string>> lookupProfileValues(const char* path, std::string_view section,
                                                            std::span<const std::string_view> keys);
std::vector<std::optional<std::string>> lookupProfileValuesInText(std::string_view text, std::string_view section,
                                                                  std::span<const std::string_view> keys);
