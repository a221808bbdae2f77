#pragma once

#include <string>

// The largest body the program can send, 476,978 bytes: every value as long as it is read, of two-byte UTF-8
// characters that windows-1252 lacks, and the e-mail box full of characters with five-digit numbers.
std::string largestRegistrationBody();
