#include "registration/RegistrationFile.h"

#include "registration/ProfileText.h"
#include "registration/Windows1252.h"

#include <filesystem>

namespace {

struct Utf8Scan {
    std::size_t validPrefix = 0; // bytes that form complete, well-formed UTF-8 characters
    bool nonAscii = false;
    bool truncatedTail = false;  // what follows the prefix is only the start of a well-formed character
};

Utf8Scan scanUtf8(std::string_view bytes)
{
    Utf8Scan scan;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        int length = 0;
        unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF)
            length = 2;
        else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else
            break;
        std::size_t k = 1;
        for (; k < std::size_t(length) && i + k < bytes.size(); ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF))
                break;
        }
        if (k < std::size_t(length)) {
            scan.truncatedTail = i + k == bytes.size();
            break;
        }
        scan.nonAscii = true;
        i += length;
    }
    scan.validPrefix = i;
    return scan;
}

// A value as a buffer of RegistrationValueBufferSize bytes holds it: cut to one byte less, room for the zero.
QString registrationValue(const std::optional<std::string>& value)
{
    if (!value || value->empty())
        return {};
    const std::string_view bytes = std::string_view(*value).substr(0, RegistrationValueBufferSize - 1);
    return decodeRegistrationValue(bytes, bytes.size() == RegistrationValueBufferSize - 1);
}

} // namespace

std::string registrationFilePath(const std::string& directory)
{
    std::string path = directory;
    if (!path.ends_with('/'))
        path += '/';
    return path += RegistrationFileName;
}

RegistrationValues readRegistrationValues()
{
    const std::string path = registrationFilePath(std::filesystem::current_path().string());
    // One reading of the file for all the keys.
    const auto found = lookupProfileValues(path.c_str(), RegistrationSection, RegistrationKeys);
    RegistrationValues values;
    for (std::size_t i = 0; i < RegistrationKeys.size(); ++i)
        values[i] = registrationValue(found[i]);
    return values;
}

QString decodeRegistrationValue(std::string_view bytes, bool cut)
{
    const Utf8Scan scan = scanUtf8(bytes);
    const bool wholeUtf8 = scan.validPrefix == bytes.size() || (cut && scan.truncatedTail);
    if (wholeUtf8 && (scan.nonAscii || scan.validPrefix < bytes.size()))
        return QString::fromUtf8(bytes.data(), qsizetype(scan.validPrefix));
    return windows1252::decode(bytes);
}
