#pragma once

#include <sys/types.h>

// A running process's resident memory now (VmRSS) and at its peak so far (VmHWM), in KiB, as the kernel counts
// it; -1 when it cannot be read.
long residentMemoryKiB(pid_t pid);
long peakResidentMemoryKiB(pid_t pid);
