#include "server/ServerReply.h"

#include "registration/Windows1252.h"

#include <QList>
#include <QStringView>

std::string toWindows1252(const QString& text)
{
    std::string bytes;
    for (const char32_t codePoint : QStringView(text).toUcs4()) {
        if (const auto byte = windows1252::encode(codePoint))
            bytes += char(*byte);
        else
            bytes += "&#" + std::to_string(std::uint32_t(codePoint)) + ";";
    }
    return bytes;
}

QString thanksFor(const QString& email)
{
    return QStringLiteral("Tack! Licensnyckeln skickas till %1.").arg(email);
}
