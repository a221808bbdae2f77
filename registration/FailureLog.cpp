#include "registration/FailureLog.h"

#include <ctime>
#include <iostream>
#include <string>

void logFailure(std::string_view reason)
{
    const std::time_t now = std::time(nullptr);
    char stamp[32] = "";
    if (const std::tm* utc = std::gmtime(&now))
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S UTC", utc);
    std::cerr << std::string(stamp) + " kundregistrering: the registration failed: " + std::string(reason) + '\n'
              << std::flush;
}
