#pragma once

#include <optional>
#include <string>
#include <string_view>

// The windows-1252 code page, the system code page of the registration file and of the server's replies.
// Every byte decodes: the five bytes the code page leaves undefined map to the C1 controls of the same number.
namespace windows1252 {

char16_t toUnicode(unsigned char byte);
std::u16string decode(std::string_view bytes);

// The byte for a Unicode scalar value, or nothing when the code page cannot represent it.
std::optional<unsigned char> encode(char32_t codePoint);

// Appends the code point's byte, or, for a character the code page lacks, the numeric reference "&#N;" in
// ASCII, as a browser's form sends it. Both the registration body and the server's replies take this form.
void appendEncodedOrReference(std::string& out, char32_t codePoint);
// Text in windows-1252, each character the code page lacks as "&#N;".
std::string encodeWithReferences(std::u16string_view text);

} // namespace windows1252
