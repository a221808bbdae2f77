#pragma once

// The profile-string call that reads one value from a profile (INI) file. On Windows it is kernel32's own; on
// other platforms the program has its own with the same shape, reading the file by the rules ProfileScanner.h
// describes. A missing file, section or key gives lpDefault. The value's bytes are copied without conversion,
// cut to nSize - 1 bytes and zero-terminated; the result is the number of bytes copied, the zero not counted.
// The file is only ever opened for reading.
#ifdef _WIN32
#include <windows.h>
#else
unsigned long GetPrivateProfileStringA(const char* lpAppName, const char* lpKeyName, const char* lpDefault,
                                       char* lpReturnedString, unsigned long nSize, const char* lpFileName);
#endif
