#pragma once

#include <benchmark/benchmark.h>

#include <vector>

// 8 clients post 100 registrations each, spread over the servers at `ports`: the iteration's time is the time
// per registration; counters p99_ms and median_ms are of the answers' times.
void measureEightClients(benchmark::State& state, const std::vector<int>& ports);
