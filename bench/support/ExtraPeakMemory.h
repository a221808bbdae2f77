#pragma once

#include <functional>

// How much the peak resident memory grows while `work` runs once, in KiB: `work` runs in a child process (fork)
// that compares its ru_maxrss before and after, so the peak of this process and of earlier work does not hide
// it. Throws when the child does not report.
long extraPeakMemoryKiB(const std::function<void()>& work);
