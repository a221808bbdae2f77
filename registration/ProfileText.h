#pragma once

#include <optional>
#include <string>
#include <string_view>

// Looks a key up in a profile (INI) file by the rules described in Module1.h. Reads the file in chunks and
// stops as soon as the answer is known, so a large file costs only the part before the wanted section's end.
// Returns nothing when the file cannot be read as a regular file, or holds no such section or key.
// `chunkSize` is the size of one read; only the fuzzer changes it, to reach chunk boundaries with small files.
inline constexpr std::size_t ProfileReadChunkSize = 64 * 1024;
std::optional<std::string> lookupProfileValue(const char* path, std::string_view section, std::string_view key,
                                              std::size_t chunkSize = ProfileReadChunkSize);

// The lookup on text already in memory (line ends of any kind, no byte-order mark).
std::optional<std::string> lookupProfileValueInText(std::string_view text, std::string_view section,
                                                    std::string_view key);
