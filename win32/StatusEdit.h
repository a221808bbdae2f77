#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

// The status box's edit control: how it is made and how its text is put in. It is read-only, multi-line, scrolls
// and has no limit on its text; it wraps lines after blanks with a word-break procedure of the program's.
HWND createStatusEdit(HWND window, int id);

void scrollToEnd(HWND box);
// Replaces the box's text from `at` to its end with `text`.
void replaceFrom(HWND box, std::size_t at, const std::u16string& text);
// Puts `text` into the box at `at`, before what follows it there.
void insertAt(HWND box, std::size_t at, const std::u16string& text);
