/*
 * Builds the server's reply text: it converts UTF-8 to windows-1252 and puts the customer's
 * address into the reply template.
 */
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

std::string thanksFor(std::string_view email, std::string_view reply)
{
    constexpr std::string_view Placeholder = "{email}";
    std::string text;
    for (std::size_t at = 0;;) {
        const std::size_t found = reply.find(Placeholder, at);
        // When found is npos, the substring runs to the end, so the last piece is appended before
        // returning. An inserted address is never searched again, since the search goes on in
        // reply: "Hi {email}!" with a@b gives "Hi a@b!".
        text += reply.substr(at, found - at);
        if (found == std::string_view::npos)
            return text;
        text += email;
        at = found + Placeholder.size();
    }
}
