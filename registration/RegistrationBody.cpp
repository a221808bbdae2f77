#include "registration/RegistrationBody.h"

#include "registration/Windows1252.h"

#include <QStringView>

#include <charconv>
#include <cstdint>
#include <string>

namespace {

bool staysAsItIs(unsigned char byte)
{
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '*' || byte == '-' || byte == '.' || byte == '_';
}

// The body is built in a std::string, whose appends are inline, and handed over once as a QByteArray.
void appendByte(std::string& out, unsigned char byte)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    if (staysAsItIs(byte))
        out += char(byte);
    else if (byte == ' ')
        out += '+';
    else {
        const char escaped[] = {'%', Hex[byte >> 4], Hex[byte & 0xF]};
        out.append(escaped, 3);
    }
}

void appendCodePoint(std::string& out, char32_t codePoint)
{
    if (const auto byte = windows1252::encode(codePoint)) {
        appendByte(out, *byte);
        return;
    }
    char reference[16] = "&#";
    char* end = std::to_chars(reference + 2, reference + sizeof reference - 1, std::uint32_t(codePoint)).ptr;
    *end++ = ';';
    for (const char* c = reference; c != end; ++c)
        appendByte(out, static_cast<unsigned char>(*c));
}

// The text's code points; a lone surrogate becomes U+FFFD, as the form serializer requires.
template <typename Visit>
void forEachCodePoint(QStringView text, Visit visit)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode()))
            visit(QChar::surrogateToUcs4(unit, text[++i].unicode()));
        else
            visit(QChar::isSurrogate(unit) ? char32_t(QChar::ReplacementCharacter) : char32_t(unit));
    }
}

} // namespace

QByteArray formUrlEncode(const QString& text)
{
    std::string out;
    out.reserve(std::size_t(text.size()) * 3);
    forEachCodePoint(text, [&out](char32_t codePoint) { appendCodePoint(out, codePoint); });
    return QByteArray(out.data(), qsizetype(out.size()));
}

QByteArray buildRegistrationBody(const RegistrationValues& values, const QString& email)
{
    QByteArray body;
    for (std::size_t i = 0; i < RegistrationKeys.size(); ++i) {
        if (i > 0)
            body += '&';
        body += QByteArray(RegistrationKeys[i].data(), qsizetype(RegistrationKeys[i].size()));
        body += '=' + formUrlEncode(values[i]);
    }
    return body + "&Email=" + formUrlEncode(email);
}
