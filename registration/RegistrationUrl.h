#pragma once

#include <string>
#include <string_view>

// The registration server's script, where every registration is posted.
inline constexpr std::string_view RegistrationPath = "/Morkel.asp";

// "<scheme>://<host>/Morkel.asp"; the scheme is "http", or "https" in a build for a server that has it.
std::string registrationUrl(std::string_view host, std::string_view scheme);
