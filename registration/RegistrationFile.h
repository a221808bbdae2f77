#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

// The registration file: MORKEL.INI in the current directory, section "Register", eleven keys. Other software
// writes it; this program only reads it, afresh on every send, and all eleven values of one send come from one
// version of the file, even while the other software replaces it.
inline constexpr std::string_view RegistrationFileName = "MORKEL.INI";
inline constexpr std::string_view RegistrationSection = "Register";
inline constexpr std::array<std::string_view, 11> RegistrationKeys = {
    "Tagare", "Date", "Adr1", "Adr2", "Postnr", "Ort", "Orgnr", "Tel", "Fax", "Kontakt", "Dealer",
};
// Room for one value read, the terminating zero included: a longer value arrives cut to 254 bytes.
inline constexpr unsigned long RegistrationValueBufferSize = 255;
inline constexpr std::size_t LongestRegistrationValue = RegistrationValueBufferSize - 1;

// The eleven values in the order of RegistrationKeys; a missing file, section or key gives "".
using RegistrationValues = std::array<std::u16string, RegistrationKeys.size()>;
// The same as the file's bytes, each cut to LongestRegistrationValue.
using RegistrationBytes = std::array<std::string, RegistrationKeys.size()>;

// The directory joined with the file name by the platform's separator: one separator, whether or not the
// directory ends in one (a drive or file-system root does).
std::filesystem::path registrationFilePath(const std::filesystem::path& directory);

// Reads the file in the process's current directory. Throws when the current directory cannot be read.
RegistrationValues readRegistrationValues();

// A value's bytes as Unicode: UTF-8 when they are valid UTF-8 holding a non-ASCII byte, else the system code
// page. A value cut at the buffer's size may end inside a UTF-8 sequence; the partial character is dropped.
std::u16string decodeRegistrationValue(std::string_view bytes);

// The platform's part, one file per platform: the eleven values' bytes from one version of the file, and the
// system code page (windows-1252 where the platform has none).
RegistrationBytes readRegistrationBytes(const std::filesystem::path& file);
std::u16string decodeSystemCodePage(std::string_view bytes);
