#pragma once

#include "registration/ProfileScanner.h"

#include <cstddef>
#include <filesystem>

// Feeds a file to the scanner in reads of `chunkSize` bytes until it is done or the file ends. A missing file
// is an empty text; a file that exists but cannot be read throws FileUnreadable (ReadOnlyFile.h).
inline constexpr std::size_t ProfileReadChunkSize = 64 * 1024;
void scanProfileFile(const std::filesystem::path& file, ProfileScanner& scanner,
                     std::size_t chunkSize = ProfileReadChunkSize);
