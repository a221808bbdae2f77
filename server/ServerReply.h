#pragma once

#include <QString>

#include <string>
#include <string_view>

// Every reply of the server is short Swedish text in windows-1252, the code page the client reads.
inline constexpr std::string_view ReplyContentType = "text/plain; charset=windows-1252";

// The text in windows-1252; a character the code page lacks becomes the numeric reference "&#N;".
std::string toWindows1252(const QString& text);

// The reply to a stored registration, naming the address the licence key will go to.
QString thanksFor(const QString& email);
