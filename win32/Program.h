#pragma once

#include <string_view>

// Creates the window for the registration server at `host`, shows it and runs the program until it closes;
// returns the exit code.
int runProgram(std::u16string_view host, std::string_view scheme);
