/*
 * Resolves decimal references "&#N;" in stored text. The text is first passed through fromUtf8 and
 * toUtf8 so that malformed bytes become U+FFFD. It is then scanned byte by byte, and each valid
 * reference is replaced by its character in UTF-8.
 */
#include "server/listing/CharacterReferences.h"

#include "registration/Utf16.h"
#include "registration/Utf8.h"

#include <optional>

namespace {

constexpr std::size_t MostDigits = 7; // U+10FFFF is 1114111

// The character of a reference at the start of `text`, and how long the reference is.
std::optional<std::pair<char32_t, std::size_t>> referenceAt(std::string_view text)
{
    if (!text.starts_with("&#"))
        return std::nullopt;
    char32_t codePoint = 0;
    std::size_t at = 2;
    // At most seven digits are read, so codePoint cannot overflow; "&#12345678;" stops with '8'
    // rather than ';' next and stays as text.
    while (at < text.size() && at - 2 < MostDigits && text[at] >= '0' && text[at] <= '9')
        codePoint = codePoint * 10 + char32_t(text[at++] - '0');
    const bool character = codePoint != 0 && codePoint <= 0x10FFFF && (codePoint < 0xD800 || codePoint > 0xDFFF);
    // at == 2 means no digit followed "&#".
    if (at == 2 || at >= text.size() || text[at] != ';' || !character)
        return std::nullopt;
    return std::pair{codePoint, at + 1};
}

} // namespace

std::string withCharacterReferencesResolved(std::string_view utf8)
{
    const std::string wellFormed = toUtf8(fromUtf8(utf8));
    std::string_view text = wellFormed;
    std::string shown;
    shown.reserve(text.size());
    while (!text.empty()) {
        if (const auto reference = referenceAt(text)) {
            appendUtf8(shown, reference->first);
            // Resolved characters are not scanned again, so "&#38;#65;" gives "&#65;", not "A".
            text.remove_prefix(reference->second);
        } else {
            shown += text.front();
            text.remove_prefix(1);
        }
    }
    return shown;
}
