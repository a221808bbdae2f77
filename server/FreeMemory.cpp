#include "server/FreeMemory.h"

#include <malloc.h>

#include <algorithm>

void keepLargeAllocationsApart()
{
#ifdef M_MMAP_THRESHOLD
    // Fixed, so that glibc does not raise it after the first large free.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

void returnFreeMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

bool FreeMemoryWatch::due(std::size_t held)
{
    peak_ = std::max(peak_, held);
    if (peak_ < Worth || held > peak_ / 4)
        return false;
    peak_ = held;
    return true;
}
