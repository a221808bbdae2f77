#pragma once

// The profile-string call that reads one value from a profile (INI) file. On Windows it is kernel32's own; on
// other platforms the program has its own with the same shape and rules:
// - a section header is a line whose first non-blank is '['; its name ends at the first ']' (or the line's end),
//   blanks inside the brackets are trimmed, names match without regard to case; only the first section of a
//   name is searched;
// - lines whose first non-blank is ';' are comments;
// - a key is the text before the first '=' of a line, blanks (space, tab, vertical tab) trimmed, matched
//   without regard to case, the first of duplicates wins; its value is the rest of the line with blanks
//   trimmed at both ends and one pair of enclosing quotes ("..." or '...') removed;
// - blanks around the section and key names asked for are ignored;
// - CR LF, LF and a lone CR end a line, and a NUL byte ends the text of its line;
// - a UTF-8 byte-order mark is skipped; a UTF-16LE file with a byte-order mark is read as Unicode and its
//   values are returned as UTF-8;
// - a missing file, section or key gives lpDefault.
// The value's bytes are copied without conversion, cut to nSize - 1 bytes and zero-terminated; the result is
// the number of bytes copied, the zero not counted. The file is only ever opened for reading.
#ifdef _WIN32
#include <windows.h>
#else
unsigned long GetPrivateProfileStringA(const char* lpAppName, const char* lpKeyName, const char* lpDefault,
                                       char* lpReturnedString, unsigned long nSize, const char* lpFileName);
#endif
