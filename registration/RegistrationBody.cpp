#include "registration/RegistrationBody.h"

#include "registration/Windows1252.h"

#include <QList>
#include <QStringView>

namespace {

bool staysAsItIs(unsigned char byte)
{
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '*' || byte == '-' || byte == '.' || byte == '_';
}

void appendByte(QByteArray& out, unsigned char byte)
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

void appendCodePoint(QByteArray& out, char32_t codePoint)
{
    if (const auto byte = windows1252::encode(codePoint)) {
        appendByte(out, *byte);
        return;
    }
    for (const char c : "&#" + QByteArray::number(uint(codePoint)) + ";")
        appendByte(out, static_cast<unsigned char>(c));
}

} // namespace

QByteArray formUrlEncode(const QString& text)
{
    QByteArray out;
    out.reserve(text.size() * 3);
    // Iterating by code point turns a lone surrogate into U+FFFD, as the form serializer requires.
    for (const char32_t codePoint : QStringView(text).toUcs4())
        appendCodePoint(out, codePoint);
    return out;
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
