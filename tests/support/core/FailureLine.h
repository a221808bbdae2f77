#pragma once

#include <string_view>

// The line a failed send ends the status box with, as the user reads it: typed out here, once for every test,
// so that the tests check the program's text rather than repeat its constant.
inline constexpr std::u16string_view FailureLine = u"Kundregistreringen misslyckades. Läs registreringsinformation.";
