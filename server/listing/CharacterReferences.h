#pragma once

#include <string>
#include <string_view>

// Stored text as it is shown: the program sends a character that windows-1252 lacks as a numeric reference
// "&#N;" (decimal, as browsers write it), and this turns each such reference back into the character, in
// UTF-8. A reference to no character (zero, a surrogate, past U+10FFFF) stays as it is, and so do bytes that
// are not well-formed UTF-8, which become U+FFFD.
std::string withCharacterReferencesResolved(std::string_view utf8);
