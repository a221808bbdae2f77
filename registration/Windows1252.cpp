/*
 * Maps windows-1252 bytes to UTF-16 and back through one 32-entry table for bytes 0x80-0x9F; every
 * other byte is its own Latin-1 code point. Encoding searches that table, and encodeWithReferences
 * writes each character the code page lacks as a decimal reference.
 */
#include "registration/Windows1252.h"

#include "registration/Utf16.h"

#include <array>
#include <charconv>
#include <cstdint>

namespace windows1252 {

namespace {

// Bytes 0x80 to 0x9F; all other bytes equal their Latin-1 code point.
constexpr std::array<char16_t, 32> HighControlRange = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

} // namespace

char16_t toUnicode(unsigned char byte)
{
    return (byte >= 0x80 && byte <= 0x9F) ? HighControlRange[byte - 0x80] : char16_t(byte);
}

std::u16string decode(std::string_view bytes)
{
    // Each byte gives exactly one UTF-16 unit, so the text has the input's length.
    std::u16string text(bytes.size(), u'\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        text[i] = toUnicode(static_cast<unsigned char>(bytes[i]));
    return text;
}

std::optional<unsigned char> encode(char32_t codePoint)
{
    // Code points 0x80-0x9F and those past 0xFF go to the table search, so a C1 control such as
    // 0x81 still encodes through its own table entry.
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF))
        return static_cast<unsigned char>(codePoint);
    for (std::size_t i = 0; i < HighControlRange.size(); ++i)
        if (HighControlRange[i] == codePoint)
            return static_cast<unsigned char>(0x80 + i);
    return std::nullopt;
}

void appendEncodedOrReference(std::string& out, char32_t codePoint)
{
    if (const auto byte = encode(codePoint)) {
        out += char(*byte);
        return;
    }
    char reference[16] = "&#";
    // For U+4E2D this writes "&#20013;"; 16 bytes hold "&#", the ten digits of any 32-bit value
    // and the ';' kept free by ending the range one byte short.
    char* end = std::to_chars(reference + 2, reference + sizeof reference - 1, std::uint32_t(codePoint)).ptr;
    *end++ = ';';
    out.append(reference, end);
}

std::string encodeWithReferences(std::u16string_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    // A lone surrogate arrives as U+FFFD, which the code page lacks, so it becomes "&#65533;".
    forEachCodePoint(text, [&bytes](char32_t codePoint) { appendEncodedOrReference(bytes, codePoint); });
    return bytes;
}

} // namespace windows1252
