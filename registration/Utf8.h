#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The first character of UTF-8 bytes. `length` is 0 when they do not start with a well-formed character
// (an overlong form, a surrogate, a value past U+10FFFF, a stray continuation byte or a cut-off sequence);
// `cutOff` then says whether the bytes end inside an otherwise well-formed character.
struct Utf8Char {
    char32_t codePoint = 0;
    std::size_t length = 0;
    bool cutOff = false;
};
Utf8Char firstUtf8Char(std::string_view bytes);

// Appends the UTF-8 bytes of a code point.
void appendUtf8(std::string& out, char32_t codePoint);
