/*
 * Sets a benchmark to five repetitions with only the aggregates shown, and adds a "max" statistic
 * computed by largest, which gives 0 for no values.
 */
#include "bench/support/Repeated.h"

#include <algorithm>

namespace {

constexpr int Repetitions = 5;

double largest(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

} // namespace

void repeated(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Repetitions(Repetitions)->DisplayAggregatesOnly()->ComputeStatistics("max", &largest);
}
