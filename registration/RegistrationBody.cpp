/*
 * Builds the form-encoded registration body. Each UTF-16 value is split into code points,
 * windows1252::appendEncodedOrReference turns each code point into bytes, and appendByte escapes
 * each byte.
 */
#include "registration/RegistrationBody.h"

#include "registration/Utf16.h"
#include "registration/Windows1252.h"

namespace {

bool staysAsItIs(unsigned char byte)
{
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '*' || byte == '-' || byte == '.' || byte == '_';
}

void appendByte(std::string& out, unsigned char byte)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    if (staysAsItIs(byte))
        out += char(byte);
    else if (byte == ' ')
        out += '+';
    else {
        // The high nibble comes first, so byte 0xE5 becomes "%E5" and byte 0x26 ('&') becomes
        // "%26".
        const char escaped[] = {'%', Hex[byte >> 4], Hex[byte & 0xF]};
        out.append(escaped, 3);
    }
}

void appendCodePoint(std::string& out, char32_t codePoint)
{
    std::string bytes;
    windows1252::appendEncodedOrReference(bytes, codePoint);
    for (const char byte : bytes)
        appendByte(out, static_cast<unsigned char>(byte));
}

} // namespace

std::string formUrlEncode(std::u16string_view text)
{
    std::string out;
    // Three bytes per unit is the size of one escaped byte. Longer output grows the string.
    out.reserve(text.size() * 3);
    forEachCodePoint(text, [&out](char32_t codePoint) { appendCodePoint(out, codePoint); });
    return out;
}

std::string buildRegistrationBody(const RegistrationValues& values, std::u16string_view email)
{
    std::string body;
    for (std::size_t i = 0; i < RegistrationKeys.size(); ++i) {
        if (i > 0)
            body += '&';
        // Key names are appended as they stand, without encoding.
        body += RegistrationKeys[i];
        body += '=';
        body += formUrlEncode(values[i]);
    }
    // Email follows the eleven values, which appear in RegistrationKeys order with '&' between
    // pairs.
    return body + "&Email=" + formUrlEncode(email);
}
