#pragma once

#include <sys/types.h>

// The peak resident memory of a running process so far, in KiB, as the kernel counts it (VmHWM); -1 when it
// cannot be read.
long processPeakMemoryKiB(pid_t pid);
