/*
 * Reads one profile value on platforms without kernel32. lookupProfileValue scans the file, and
 * copyValue writes either its result or lpDefault into the caller's buffer.
 */
#include "registration/Module1.h"

#include "registration/ProfileText.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace {

unsigned long copyValue(std::string_view value, char* buffer, unsigned long size)
{
    // A null buffer or a zero size copies nothing and returns 0.
    if (buffer == nullptr || size == 0)
        return 0;
    // One byte is kept for the zero. For example, "Stockholm" with size 5 copies "Stoc" and
    // returns 4.
    const auto count = static_cast<unsigned long>(std::min<std::size_t>(value.size(), size - 1));
    std::memcpy(buffer, value.data(), count);
    buffer[count] = '\0';
    return count;
}

} // namespace

unsigned long GetPrivateProfileStringA(const char* lpAppName, const char* lpKeyName, const char* lpDefault,
                                       char* lpReturnedString, unsigned long nSize, const char* lpFileName)
{
    // A null lpDefault counts as an empty default.
    const std::string_view fallback = lpDefault ? lpDefault : "";
    if (lpAppName == nullptr || lpKeyName == nullptr || lpFileName == nullptr)
        return copyValue(fallback, lpReturnedString, nSize);

    const std::optional<std::string> value = lookupProfileValue(lpFileName, lpAppName, lpKeyName);
    return copyValue(value ? *value : fallback, lpReturnedString, nSize);
}
