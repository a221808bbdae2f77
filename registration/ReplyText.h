#pragma once

#include <QByteArray>
#include <QString>

// The server's reply body as text, decoded by the charset of its Content-Type: UTF-8 when it says so,
// windows-1252 otherwise (also when it names none). Bytes that do not decode, and NUL bytes, become U+FFFD.
QString decodeReply(const QByteArray& body, const QByteArray& contentType);

// The charset parameter of a Content-Type value, lower-case and unquoted; empty when there is none.
QByteArray charsetOf(const QByteArray& contentType);
