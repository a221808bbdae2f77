/*
 * Converts between UTF-16 and UTF-8 on top of the single-character helpers in Utf8.h.
 */
#include "registration/Utf16.h"

#include "registration/Utf8.h"

void appendUtf16(std::u16string& out, char32_t c)
{
    if (c < 0x10000) {
        out += char16_t(c);
        return;
    }
    // For U+1F600: 0xF600 gives the high unit 0xD800 + 0x3D = 0xD83D and the low unit 0xDC00 +
    // 0x200 = 0xDE00.
    c -= 0x10000;
    out += char16_t(0xD800 + (c >> 10));
    out += char16_t(0xDC00 + (c & 0x3FF));
}

std::string toUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    forEachCodePoint(text, [&out](char32_t c) { appendUtf8(out, c); });
    return out;
}

std::u16string fromUtf8(std::string_view bytes)
{
    std::u16string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const Utf8Char next = firstUtf8Char(bytes);
        appendUtf16(out, next.length > 0 ? next.codePoint : char32_t(0xFFFD));
        // An ill-formed sequence costs one byte and one U+FFFD, so decoding always advances and
        // picks up again at the next byte.
        bytes.remove_prefix(next.length > 0 ? next.length : 1);
    }
    return out;
}
