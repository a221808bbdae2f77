#pragma once

#include <string>
#include <string_view>

// The program's text is UTF-16 (std::u16string), as both window toolkits keep it; bytes from files and the
// network are converted at the edges. Ill-formed input never fails a conversion: it becomes U+FFFD.
std::string toUtf8(std::u16string_view text);
std::u16string fromUtf8(std::string_view bytes);

// Appends a code point as one UTF-16 unit or a surrogate pair.
void appendUtf16(std::u16string& out, char32_t codePoint);

constexpr bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
constexpr char32_t fromSurrogates(char16_t high, char16_t low)
{
    return char32_t(0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00));
}

// Calls visit(char32_t) for each code point of the text; a lone surrogate is visited as U+FFFD.
template <typename Visit>
void forEachCodePoint(std::u16string_view text, Visit visit)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (isHighSurrogate(unit) && i + 1 < text.size() && isLowSurrogate(text[i + 1]))
            visit(fromSurrogates(unit, text[++i]));
        else
            visit(isHighSurrogate(unit) || isLowSurrogate(unit) ? char32_t(0xFFFD) : char32_t(unit));
    }
}
