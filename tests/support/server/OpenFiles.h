#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <stdexcept>
#include <string>

// Raises the process's soft limit of open files to `wanted` when it is lower, within the hard limit, for a
// test that holds many connections, both ends of each when the server runs in the same process.
inline void allowOpenFiles(rlim_t wanted)
{
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur >= wanted)
        return;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur < wanted)
        throw std::runtime_error("cannot open " + std::to_string(wanted) + " files at once");
}
