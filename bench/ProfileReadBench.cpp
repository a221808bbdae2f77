// Times reading the registration values from a 50 MB registration file, in the shapes that cost the most:
// the section at the file's end, the section missing, and one line of 50 MB. Prints milliseconds per send
// (eleven key reads) and the peak resident memory.
#include "registration/RegistrationFile.h"
#include "support/TemporaryDirectory.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

constexpr std::size_t FileSize = 50 * 1024 * 1024;

std::string manySections(bool withRegisterAtEnd)
{
    std::string file;
    const std::string line = "Nyckel=" + std::string(57, 'v') + "\r\n";
    for (int section = 0; file.size() < FileSize; ++section) {
        file += "[Sektion" + std::to_string(section) + "]\r\n";
        for (int i = 0; i < 1000; ++i)
            file += line;
    }
    return withRegisterAtEnd ? file + "[Register]\r\nTagare=Anna\r\n" : file;
}

double millisecondsPerSend(const std::string& bytes)
{
    std::ofstream(RegistrationFileName.data(), std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const RegistrationValues values = readRegistrationValues();
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
        (void)values;
    }
    return best;
}

} // namespace

int main()
{
    const CurrentTemporaryDirectory dir;
    const std::pair<const char*, std::function<std::string()>> cases[] = {
        {"section at the end of 50 MB", [] { return manySections(true); }},
        {"no such section in 50 MB", [] { return manySections(false); }},
        {"one line of 50 MB", [] { return "[Register]\r\nTagare=" + std::string(FileSize, 'x') + "\r\n"; }},
        {"section first, 50 MB after it", [] { return "[Register]\r\nTagare=Anna\r\n" + manySections(false); }},
    };
    for (const auto& [name, make] : cases) {
        const std::string bytes = make();
        const double ms = millisecondsPerSend(bytes);
        std::printf("%-32s %8.1f ms per send\n", name, ms);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak resident memory: %ld MB\n", usage.ru_maxrss / 1024);
}
