#include "registration/RegistrationFile.h"
#include "registration/Windows1252.h"

#include <windows.h>

#include <climits>

// The system's ANSI code page, as kernel32's profile reader hands the file's bytes on.
std::u16string decodeSystemCodePage(std::string_view bytes)
{
    if (bytes.empty() || bytes.size() > INT_MAX)
        return windows1252::decode(bytes);
    const int size = int(bytes.size());
    std::wstring wide(std::size_t(MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, nullptr, 0)), L'\0');
    if (wide.empty() || MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, wide.data(), int(wide.size())) == 0)
        return windows1252::decode(bytes);
    return std::u16string(wide.begin(), wide.end());
}
