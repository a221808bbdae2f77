#pragma once

#include <QString>

#include <array>
#include <string>
#include <string_view>

// The registration file: MORKEL.INI in the current directory, section "Register", eleven keys. Other software
// writes it; this program only reads it, afresh on every send.
inline constexpr std::string_view RegistrationFileName = "MORKEL.INI";
inline constexpr std::string_view RegistrationSection = "Register";
inline constexpr std::array<std::string_view, 11> RegistrationKeys = {
    "Tagare", "Date", "Adr1", "Adr2", "Postnr", "Ort", "Orgnr", "Tel", "Fax", "Kontakt", "Dealer",
};
// Room for one value read, the terminating zero included.
inline constexpr unsigned long RegistrationValueBufferSize = 255;

// The eleven values in the order of RegistrationKeys; a missing file, section or key gives "".
using RegistrationValues = std::array<QString, RegistrationKeys.size()>;

std::string registrationFilePath(const std::string& directory);

// Reads the file in the process's current directory. Throws when the current directory cannot be read.
RegistrationValues readRegistrationValues();

// A value's bytes as Unicode: UTF-8 when they are valid UTF-8 holding a non-ASCII byte, else windows-1252.
// A value cut at the buffer's size may end inside a UTF-8 sequence; `cut` says so and the partial
// character is dropped.
QString decodeRegistrationValue(std::string_view bytes, bool cut);
