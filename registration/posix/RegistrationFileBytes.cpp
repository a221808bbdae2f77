#include "registration/RegistrationFile.h"
#include "registration/ScanProfileFile.h"

// One pass over one open file gives all eleven values, so a file replaced meanwhile (written aside and renamed
// over the old one) is read either wholly old or wholly new.
RegistrationBytes readRegistrationBytes(const std::filesystem::path& file)
{
    ProfileScanner scanner(RegistrationSection, RegistrationKeys, LongestRegistrationValue);
    scanProfileFile(file, scanner);
    RegistrationBytes bytes;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = scanner.value(i).value_or(std::string());
    return bytes;
}
