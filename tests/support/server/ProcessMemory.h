#pragma once

#include <sys/types.h>

// A running process's resident memory now (VmRSS) and at its peak so far (VmHWM), in KiB, as the kernel counts
// it; -1 when it cannot be read.
long residentMemoryKiB(pid_t pid);
long peakResidentMemoryKiB(pid_t pid);

// Whether a server built beside this code holds what its own allocations hold. Under AddressSanitizer its memory
// is the sanitizer's: freed blocks wait in a quarantine of up to 256 MiB and are not given back to the system, so
// a resident size says nothing of what the server keeps.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool ResidentMemoryIsTheServers = false;
#else
inline constexpr bool ResidentMemoryIsTheServers = true;
#endif
