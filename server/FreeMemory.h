#pragma once

#include <cstddef>

// Memory freed after a crowd goes back to the system, not only to the allocator. Allocations of a body's size
// each get pages of their own, given back when freed, rather than a heap that grows to the crowd's size.
void keepLargeAllocationsApart();
// Gives the allocator's free pages back to the system.
void returnFreeMemory();

// When to give free memory back: once what the server holds for its connections has fallen well below its
// peak since the last time.
class FreeMemoryWatch {
public:
    // Called now and then with the bytes held; true when the free memory is to be given back now.
    bool due(std::size_t held);

private:
    static constexpr std::size_t Worth = 4 * 1024 * 1024;
    std::size_t peak_ = 0;
};
