#pragma once

#include <chrono>

// A moment as the store takes and gives it: when a registration arrived, when its delivery was made, falls due
// or is held until. It becomes text only where text is kept (an SQLite file) or shown (the listings, the log).
using StoreTime = std::chrono::system_clock::time_point;
