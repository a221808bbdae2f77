#include "registration/FailureLog.h"

#include <cstdio>
#include <ctime>
#include <string>

// Written with stdio rather than a C++ stream: the streams' set-up would cost every start of the program.
void logFailure(std::string_view reason)
{
    const std::time_t now = std::time(nullptr);
    char stamp[32] = "";
    if (const std::tm* utc = std::gmtime(&now))
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S UTC", utc);
    const std::string line =
        std::string(stamp) + " kundregistrering: the registration failed: " + std::string(reason) + '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}
