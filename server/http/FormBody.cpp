/*
 * Turns a form-encoded body into name and value pairs. parseFormBody splits the body into fields
 * at "&" and each field at its first "=". decodePart percent-decodes each half into bytes, then
 * passes them through windows1252::decode and toUtf8.
 */
#include "server/http/FormBody.h"

#include "registration/Utf16.h"
#include "registration/Windows1252.h"

#include <string>

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::string decodePart(std::string_view part)
{
    std::string bytes;
    bytes.reserve(part.size());
    for (std::size_t i = 0; i < part.size(); ++i) {
        const char c = part[i];
        // A "%" counts as an escape only when two characters follow it and the first is a hex
        // digit; otherwise it is kept as text.
        const int high = c == '%' && i + 2 < part.size() ? hexValue(part[i + 1]) : -1;
        const int low = high >= 0 ? hexValue(part[i + 2]) : -1;
        if (low >= 0) {
            // For "%2B", 2*16+11 = 43, a "+" byte that stays "+", since only a literal "+" becomes
            // a space.
            bytes += char(high * 16 + low);
            i += 2;
        } else
            bytes += c == '+' ? ' ' : c;
    }
    return toUtf8(windows1252::decode(bytes));
}

} // namespace

std::vector<FormField> parseFormBody(std::string_view body)
{
    std::vector<FormField> fields;
    while (!body.empty()) {
        const std::size_t end = body.find('&');
        const std::string_view field = body.substr(0, end);
        body = end == std::string_view::npos ? std::string_view() : body.substr(end + 1);
        if (field.empty())
            continue;
        const std::size_t equals = field.find('=');
        const std::string_view value = equals == std::string_view::npos ? std::string_view() : field.substr(equals + 1);
        fields.push_back({decodePart(field.substr(0, equals)), decodePart(value)});
    }
    return fields;
}
