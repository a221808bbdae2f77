#include "server/ServerReply.h"

#include "registration/Text.h"
#include "registration/Windows1252.h"

#include <cstdint>

std::string toWindows1252(std::string_view utf8)
{
    std::string bytes;
    forEachCodePoint(fromUtf8(utf8), [&bytes](char32_t codePoint) {
        if (const auto byte = windows1252::encode(codePoint))
            bytes += char(*byte);
        else
            bytes += "&#" + std::to_string(std::uint32_t(codePoint)) + ";";
    });
    return bytes;
}

std::string thanksFor(std::string_view email)
{
    return "Tack! Licensnyckeln skickas till " + std::string(email) + ".";
}
