/*
 * Decodes and encodes single UTF-8 characters; decoding rejects overlong forms, surrogates and
 * values past U+10FFFF by narrowing the range allowed for the second byte.
 */
#include "registration/Utf8.h"

Utf8Char firstUtf8Char(std::string_view bytes)
{
    const auto lead = static_cast<unsigned char>(bytes.front());
    if (lead < 0x80)
        return {lead, 1, false};
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the range allowed for the second byte
    char32_t value = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        // E0 needs a second byte of A0-BF so no three-byte form encodes below U+0800, and ED stops
        // at 9F so U+D800-DFFF cannot be formed.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        // F0 needs 90-BF to exclude overlong four-byte forms and F4 stops at 8F to end at
        // U+10FFFF; leads C0, C1 and F5-FF fall through to the empty result.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else
        return {};
    for (std::size_t k = 1; k < length; ++k) {
        // Running out of bytes before any bad byte is seen is reported as cut off, which tells it
        // apart from an ill-formed byte.
        if (k == bytes.size())
            return {0, 0, true};
        const auto next = static_cast<unsigned char>(bytes[k]);
        if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF))
            return {};
        // For E2 82 AC: 0x2, then (0x2 << 6) | 0x02 = 0x82, then (0x82 << 6) | 0x2C = 0x20AC.
        value = (value << 6) | (next & 0x3F);
    }
    return {value, length, false};
}

void appendUtf8(std::string& out, char32_t c)
{
    // The code point's range alone picks one to four bytes; the caller passes a scalar value.
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}
