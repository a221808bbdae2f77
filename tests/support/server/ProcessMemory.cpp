/*
 * Reads a process's memory figures from /proc/<pid>/status, whose lines give a field name followed
 * by its value in kB.
 */
#include "tests/support/server/ProcessMemory.h"

#include <fstream>
#include <string>

namespace {

long statusField(pid_t pid, const std::string& field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string name;
    long kib = -1;
    // If the file cannot be read or has no such field, -1 stays and is returned.
    while (status >> name)
        if (name == field && status >> kib)
            return kib;
    return -1;
}

} // namespace

long residentMemoryKiB(pid_t pid) { return statusField(pid, "VmRSS:"); }

long peakResidentMemoryKiB(pid_t pid) { return statusField(pid, "VmHWM:"); }
