#pragma once

#include <string>
#include <vector>

// The rows of the table the benchmarks print, each written beside the benchmarks it reads.

inline constexpr double Microseconds = 1e-6;
inline constexpr double Milliseconds = 1e-3;
inline constexpr double GigabytesPerSecond = 1e9;

// A figure of the benchmarks' report: a benchmark's time per iteration (in seconds) or one of its counters, in
// one of the aggregates Google Benchmark computes over its repetitions, divided by `unit`.
struct Figure {
    std::string benchmark; // its name with its arguments: "BM_EightClients/1"
    std::string counter;   // none: the time per iteration
    double unit = 1;
    std::string aggregate = "median";
};

inline Figure timeOf(std::string benchmark, double unit, std::string aggregate = "median")
{
    return {std::move(benchmark), {}, unit, std::move(aggregate)};
}

inline Figure counterOf(std::string benchmark, std::string counter, std::string aggregate = "median", double unit = 1)
{
    return {std::move(benchmark), std::move(counter), unit, std::move(aggregate)};
}

// A row: our figure beside its floor, and the goal.
struct FigureRow {
    std::string label;
    Figure ours;
    Figure floor;
    std::string goal;
};

// Adds rows to the table, after those added before (the sources' order on the link line); written at namespace
// scope beside the benchmarks: [[maybe_unused]] const bool rows = addFigureRows({...});
bool addFigureRows(std::vector<FigureRow> rows);
const std::vector<FigureRow>& figureRows();
