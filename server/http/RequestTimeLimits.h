#pragma once

#include <chrono>
#include <cstdint>

// How long a client may take over its request. The header must arrive whole within a short time, so that idle
// and trickling connections soon go; a body is given time as it comes, at least `bodyLeastRate` bytes a second
// on average after its first `body`, so that a customer on a slow line gets through while one that stalls does
// not, and no request takes longer than `longest` whatever its pace. The reply must be taken within `reply`.
struct RequestTimeLimits {
    std::chrono::seconds header{10};
    std::chrono::seconds body{10};
    std::uint64_t bodyLeastRate = 1000; // bytes a second
    std::chrono::seconds longest{120};
    std::chrono::seconds reply{10};
};
