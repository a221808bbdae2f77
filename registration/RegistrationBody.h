#pragma once

#include "registration/RegistrationFile.h"

#include <string>
#include <string_view>

// Encodes a text as an application/x-www-form-urlencoded name or value in windows-1252: letters, digits and
// "*-._" stay, a space becomes "+", every other byte becomes "%XX", and a character the code page cannot
// represent is sent as the numeric character reference "&#N;", itself encoded.
std::string formUrlEncode(std::u16string_view text);

// The registration body: Tagare=...&Date=...& ... &Dealer=...&Email=..., every value form-encoded.
std::string buildRegistrationBody(const RegistrationValues& values, std::u16string_view email);
