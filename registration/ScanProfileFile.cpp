/*
 * Drives a ProfileScanner over one file in fixed-size reads, stopping early once the scanner
 * reports it is done.
 */
#include "registration/ScanProfileFile.h"

#include "registration/ReadOnlyFile.h"

#include <memory>

void scanProfileFile(const std::filesystem::path& file, ProfileScanner& scanner, std::size_t chunkSize)
{
    ReadOnlyFile input(file);
    if (input.isOpen()) {
        // The buffer is left uninitialized; only the first `got` bytes of each read are ever
        // handed on.
        const auto buffer = std::make_unique_for_overwrite<char[]>(chunkSize);
        while (!scanner.done()) {
            const std::size_t got = input.read(buffer.get(), chunkSize);
            if (got == 0)
                break;
            scanner.feed(std::string_view(buffer.get(), got));
        }
    }
    // finish runs also when the file is missing, so the scanner then sees an empty text.
    scanner.finish();
}
