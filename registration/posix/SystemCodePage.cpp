#include "registration/RegistrationFile.h"
#include "registration/Windows1252.h"

// This platform has no system code page of its own; the software that writes the registration file writes
// windows-1252.
std::u16string decodeSystemCodePage(std::string_view bytes) { return windows1252::decode(bytes); }
