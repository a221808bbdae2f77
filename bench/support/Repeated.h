#pragma once

#include <benchmark/benchmark.h>

// How every benchmark of the table runs: repeated, with Google Benchmark computing the aggregates over the
// repetitions, the largest value ("max") among them. The table is read from the aggregates; the full report
// (--benchmark_out) keeps every repetition too.
void repeated(benchmark::internal::Benchmark* benchmark);
