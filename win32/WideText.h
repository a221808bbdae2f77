#pragma once

#include <windows.h>

#include <string>
#include <string_view>

// Windows' wide text is UTF-16, as the program's own text is: the two convert unit for unit.
inline std::wstring toWide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }
inline std::u16string fromWide(std::wstring_view text) { return std::u16string(text.begin(), text.end()); }

std::u16string windowText(HWND window);
void setWindowText(HWND window, std::u16string_view text);
