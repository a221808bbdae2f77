#pragma once

#include <string>

// The content type of a registration as the program posts it.
inline const std::string Form = "application/x-www-form-urlencoded";
