/*
 * Reads a window's whole text into a UTF-16 string, with room for the terminator GetWindowTextW
 * writes, and sets it back.
 */
#include "win32/WideText.h"

std::u16string windowText(HWND window)
{
    std::wstring text(std::size_t(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(std::size_t(GetWindowTextW(window, text.data(), int(text.size()))));
    return fromWide(text);
}

void setWindowText(HWND window, std::u16string_view text) { SetWindowTextW(window, toWide(text).c_str()); }
