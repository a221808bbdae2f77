#include "registration/ReplyText.h"

#include "registration/Windows1252.h"

#include <QList>

QByteArray charsetOf(const QByteArray& contentType)
{
    const QList<QByteArray> parts = contentType.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray parameter = parts[i].trimmed();
        const auto equals = parameter.indexOf('=');
        if (equals < 0 || parameter.left(equals).trimmed().toLower() != "charset")
            continue;
        QByteArray value = parameter.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value.trimmed().toLower();
    }
    return {};
}

QString decodeReply(const QByteArray& body, const QByteArray& contentType)
{
    const QByteArray charset = charsetOf(contentType);
    QString text = (charset == "utf-8" || charset == "utf8")
                       ? QString::fromUtf8(body)
                       : windows1252::decode(std::string_view(body.constData(), std::size_t(body.size())));
    text.replace(QChar(u'\0'), QChar(QChar::ReplacementCharacter));
    return text;
}
