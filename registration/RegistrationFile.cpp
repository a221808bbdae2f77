#include "registration/RegistrationFile.h"

#include "registration/Utf16.h"
#include "registration/Utf8.h"

std::filesystem::path registrationFilePath(const std::filesystem::path& directory)
{
    // The path's own operator/ puts one separator between the two, also after a root that ends in one.
    return directory / RegistrationFileName;
}

RegistrationValues readRegistrationValues()
{
    const RegistrationBytes bytes = readRegistrationBytes(registrationFilePath(std::filesystem::current_path()));
    RegistrationValues values;
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = decodeRegistrationValue(bytes[i]);
    return values;
}

std::u16string decodeRegistrationValue(std::string_view bytes)
{
    const bool cut = bytes.size() == LongestRegistrationValue;
    std::u16string text;
    bool nonAscii = false;
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Char next = firstUtf8Char(bytes.substr(i));
        if (next.length == 0) {
            if (cut && next.cutOff)
                return text; // the partial character the cut left is dropped
            return decodeSystemCodePage(bytes);
        }
        nonAscii = nonAscii || next.codePoint >= 0x80;
        appendUtf16(text, next.codePoint);
        i += next.length;
    }
    return nonAscii ? text : decodeSystemCodePage(bytes);
}
