/*
 * Reads the process's /proc status file word by word until it reaches the "VmHWM:" field, and
 * returns the number after it, or -1 if there is none.
 */
#include "bench/support/ProcessPeakMemory.h"

#include <fstream>
#include <string>

long processPeakMemoryKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string name;
    long kib = -1;
    while (status >> name)
        if (name == "VmHWM:" && status >> kib)
            return kib;
    return -1;
}
