#pragma once

#include <string_view>

// Whether a stored e-mail address is the one asked for: the part before the last "@" exactly as stored, the
// domain after it in any case of its letters, A-Z and the Latin-1 letters À-Þ (as in ÅÄÖ), which is how mail
// reaches a mailbox. An address without "@" is compared whole.
bool sameEmailAddress(std::string_view stored, std::string_view asked);
