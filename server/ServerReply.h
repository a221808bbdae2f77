#pragma once

#include <string>
#include <string_view>

// Every reply of the server is short Swedish text in windows-1252, the code page the client reads.
inline constexpr std::string_view ReplyContentType = "text/plain; charset=windows-1252";

// UTF-8 text in windows-1252; a character the code page lacks becomes the numeric reference "&#N;".
std::string toWindows1252(std::string_view utf8);

// The reply to a stored registration, the vendor's to set: "{email}" stands for the address the customer gave.
inline constexpr std::string_view DefaultReply = "Tack! Licensnyckeln skickas till {email}.";

// The reply with every "{email}" replaced by the address (UTF-8).
std::string thanksFor(std::string_view email, std::string_view reply = DefaultReply);
