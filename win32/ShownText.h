#pragma once

#include <string>
#include <string_view>

// What the status box shows of the text the program keeps in it. Windows' edit control breaks a line only at
// CR LF, and lays out a long line at a cost that grows with the square of its length. So every line ending of
// the kept text (CR LF, CR or LF) is shown as CR LF, and a line longer than MaxShownLineLength is shown as
// several, broken after the last space that keeps a piece within the limit, else at the limit, never inside a
// surrogate pair. Every character is shown.
inline constexpr std::size_t MaxShownLineLength = 1000;

std::u16string shownText(std::u16string_view kept);
