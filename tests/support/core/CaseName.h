#pragma once

#include <cctype>
#include <string>

// A parameterised test's name from its case's description: the letters and digits of it.
inline std::string caseName(const char* what)
{
    std::string name;
    for (const char* p = what; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p)))
            name += *p;
    return name;
}
