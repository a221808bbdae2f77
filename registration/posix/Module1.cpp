/*
 * Gives POSIX builds a GetPrivateProfileStringA, with the Windows call's signature, that reads one
 * key of one section through ProfileScanner.
 */
#include "registration/Module1.h"

#include "registration/ReadOnlyFile.h"
#include "registration/ScanProfileFile.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

unsigned long copyValue(std::string_view value, char* buffer, unsigned long size)
{
    if (buffer == nullptr || size == 0)
        return 0;
    // Copies at most size - 1 bytes and always terminates, returning the count without the zero; a
    // 10-byte buffer and a 15-byte value give 9.
    const auto count = static_cast<unsigned long>(std::min<std::size_t>(value.size(), size - 1));
    std::memcpy(buffer, value.data(), count);
    buffer[count] = '\0';
    return count;
}

} // namespace

unsigned long GetPrivateProfileStringA(const char* lpAppName, const char* lpKeyName, const char* lpDefault,
                                       char* lpReturnedString, unsigned long nSize, const char* lpFileName)
{
    const std::string_view fallback = lpDefault ? lpDefault : "";
    // A null section, key or file name, or a zero size, returns the default without reading the
    // file; a null default counts as empty.
    if (lpAppName == nullptr || lpKeyName == nullptr || lpFileName == nullptr || nSize == 0)
        return copyValue(fallback, lpReturnedString, nSize);
    const std::string_view key = lpKeyName;
    ProfileScanner scanner(lpAppName, std::span(&key, 1), nSize - 1);
    try {
        scanProfileFile(lpFileName, scanner);
    } catch (const FileUnreadable&) {
        return copyValue(fallback, lpReturnedString, nSize); // as for a missing file: the call has no error
    }
    // A key absent from the section, or a missing file, yields the default.
    return copyValue(scanner.value(0) ? *scanner.value(0) : fallback, lpReturnedString, nSize);
}
