#pragma once

#include <algorithm>
#include <string>
#include <string_view>

// Case folding of ASCII letters only, as names in profile files and HTTP headers are compared; other bytes,
// UTF-8 and code-page letters alike, stay as they are, whatever the locale.
constexpr char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

inline std::string asciiLowerCase(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), asciiLower);
    return lower;
}

// Whether `text` holds `word`, ASCII letters compared without regard to case (a header value such as
// "gzip, Chunked").
inline bool asciiContainsIgnoringCase(std::string_view text, std::string_view word)
{
    return asciiLowerCase(text).find(asciiLowerCase(word)) != std::string::npos;
}
