#pragma once

#include <string>
#include <string_view>
#include <vector>

struct FormField {
    std::string name;  // UTF-8
    std::string value; // UTF-8
};

// Reads an application/x-www-form-urlencoded body whose bytes are windows-1252, the way the program's client
// writes it: fields are separated by "&" (empty ones skipped), the first "=" of a field ends its name (a field
// without one has an empty value), "+" is a space and "%XX" one byte. A "%" not followed by two hex digits
// stays as it is, and so does a numeric character reference "&#N;" that the client wrote for a character
// the code page lacks: it arrives as its own text.
std::vector<FormField> parseFormBody(std::string_view body);
