/*
 * Turns a raw HTTP reply into text: replyText rejects a status outside 200-299 or a chunked body,
 * then decodeReply picks a decoder from the charset that charsetOf finds in the Content-Type. Only
 * "utf-8" or "utf8" select UTF-8; any other charset, or none, falls back to windows-1252.
 */
#include "registration/ReplyText.h"

#include "registration/Ascii.h"
#include "registration/Utf16.h"
#include "registration/Windows1252.h"

#include <algorithm>

namespace {

std::string_view trimmed(std::string_view s)
{
    // Only ASCII space, tab, CR and LF count as white space; any other byte is kept.
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

} // namespace

std::string charsetOf(std::string_view contentType)
{
    std::size_t semicolon = contentType.find(';');
    while (semicolon != std::string_view::npos) {
        // Each pass drops everything up to and including the next ';', so the media type before
        // the first ';' is never read as a parameter; for "text/html; charset=\"UTF-8\"" the first
        // pass leaves " charset=\"UTF-8\"", which matches and becomes "utf-8".
        contentType.remove_prefix(semicolon + 1);
        semicolon = contentType.find(';');
        const std::string_view parameter = trimmed(contentType.substr(0, semicolon));
        const auto equals = parameter.find('=');
        // A parameter without '=' or with another name is skipped, so the first charset parameter
        // wins.
        if (equals == std::string_view::npos || asciiLowerCase(trimmed(parameter.substr(0, equals))) != "charset")
            continue;
        std::string_view value = trimmed(parameter.substr(equals + 1));
        // Quotes are removed only when there is one at each end; a lone quote stays in the value.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        return asciiLowerCase(trimmed(value));
    }
    return {};
}

std::u16string decodeReply(std::string_view body, std::string_view contentType)
{
    const std::string charset = charsetOf(contentType);
    std::u16string text = (charset == "utf-8" || charset == "utf8") ? fromUtf8(body) : windows1252::decode(body);
    // NUL units are replaced after decoding, so no NUL from either decoder reaches the returned
    // text.
    std::replace(text.begin(), text.end(), u'\0', u'\uFFFD');
    return text;
}

std::u16string replyText(const HttpReply& reply)
{
    if (reply.status < 200 || reply.status > 299)
        throw HttpFailure("the server answered with status " + std::to_string(reply.status));
    // A server may not send chunks to an HTTP/1.0 request, and WinHTTP ends such a body where the connection
    // ends, so a reply cut short would pass for a whole one.
    if (reply.chunked)
        throw HttpFailure("the server sent its reply in chunks, which an HTTP/1.0 request does not allow");
    return decodeReply(reply.body, reply.contentType);
}
