#include "server/metrics/ProcessFigures.h"

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The fields of /proc/self/stat after the command's name, which is in parentheses and may hold spaces: the
// first of them, the state, is field 3 of proc(5).
std::vector<std::string> statFields()
{
    std::ifstream file("/proc/self/stat");
    const std::string stat{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const std::size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos)
        return {};
    std::istringstream rest(stat.substr(nameEnd + 1));
    return {std::istream_iterator<std::string>(rest), std::istream_iterator<std::string>()};
}

std::optional<double> field(const std::vector<std::string>& fields, std::size_t procNumber)
{
    const std::size_t index = procNumber - 3;
    if (index >= fields.size())
        return std::nullopt;
    try {
        return std::stod(fields[index]);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<double> openDescriptors()
{
    std::error_code ec;
    double count = 0;
    for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec))
        ++count;
    // Less the one the listing itself holds open.
    return ec ? std::nullopt : std::optional<double>(count - 1);
}

// The boot time from the clock that counts since it, for /proc/stat's btime is hidden in the service's sandbox.
std::optional<double> bootTimeSeconds()
{
    timespec now{}, sinceBoot{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0 || clock_gettime(CLOCK_BOOTTIME, &sinceBoot) != 0)
        return std::nullopt;
    return double(now.tv_sec - sinceBoot.tv_sec) + double(now.tv_nsec - sinceBoot.tv_nsec) / 1e9;
}

} // namespace

ProcessFigures processFigures()
{
    ProcessFigures figures;
    const std::vector<std::string> stat = statFields();
    const double ticks = double(sysconf(_SC_CLK_TCK));
    const double pageBytes = double(sysconf(_SC_PAGESIZE));
    const auto userTicks = field(stat, 14), systemTicks = field(stat, 15), startTicks = field(stat, 22);
    if (userTicks && systemTicks && ticks > 0)
        figures.cpuSeconds = (*userTicks + *systemTicks) / ticks;
    const auto boot = bootTimeSeconds();
    if (startTicks && boot && ticks > 0)
        figures.startTimeSeconds = *boot + *startTicks / ticks;
    figures.virtualMemoryBytes = field(stat, 23);
    if (const auto pages = field(stat, 24))
        figures.residentMemoryBytes = *pages * pageBytes;
    figures.openDescriptors = openDescriptors();
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        figures.mostDescriptors = double(limit.rlim_cur);
    return figures;
}
