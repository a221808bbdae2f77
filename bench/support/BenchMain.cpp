// Runs the benchmarks, keeps the aggregates Google Benchmark computes over their repetitions (the full report
// goes to --benchmark_out) and prints the rows the benchmarks added (FigureRows.h): each measurement beside its
// floor, saying why of a figure whose benchmark failed. Fails when a row reads a benchmark that did not run.
#include "bench/support/FigureRows.h"
#include "bench/support/FigureTable.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// One aggregate ("median", "max", ...) of a benchmark's repetitions.
struct Aggregate {
    double seconds = NAN; // per iteration
    std::map<std::string, double> counters;
};

class CollectingReporter : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context&) override { return true; }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            const std::string& args = run.run_name.args;
            const std::string benchmark = run.run_name.function_name + (args.empty() ? "" : "/" + args);
            reported.insert(benchmark);
            if (run.error_occurred)
                errors.emplace(benchmark, run.error_message);
            if (run.run_type != Run::RT_Aggregate || run.error_occurred || run.iterations == 0)
                continue;
            Aggregate aggregate{run.real_accumulated_time / double(run.iterations), {}};
            for (const auto& [name, counter] : run.counters)
                aggregate.counters[name] = counter.value;
            results[benchmark][run.aggregate_name] = aggregate;
        }
    }

    // By benchmark name, then by aggregate name.
    std::map<std::string, std::map<std::string, Aggregate>> results;
    // Every benchmark that ran, failed or not.
    std::set<std::string> reported;
    // The first error of each benchmark that failed.
    std::map<std::string, std::string> errors;
};

// A figure's value: NAN where the benchmark failed or the counter is missing.
double valueOf(const CollectingReporter& reporter, const Figure& figure)
{
    const auto benchmark = reporter.results.find(figure.benchmark);
    if (benchmark == reporter.results.end())
        return NAN;
    const auto aggregate = benchmark->second.find(figure.aggregate);
    if (aggregate == benchmark->second.end())
        return NAN;
    if (figure.counter.empty())
        return aggregate->second.seconds / figure.unit;
    const auto counter = aggregate->second.counters.find(figure.counter);
    return counter == aggregate->second.counters.end() ? NAN : counter->second / figure.unit;
}

// Prints the rows; returns how many read a benchmark that did not run at all (a benchmark renamed, or its row
// mistyped). Under a filter of the user's, a row none of whose benchmarks ran is left out.
int printRows(const CollectingReporter& reporter, bool filtered)
{
    int notRun = 0;
    for (const FigureRow& row : figureRows()) {
        std::set<std::string> missing;
        for (const Figure* figure : {&row.ours, &row.floor})
            if (!reporter.reported.contains(figure->benchmark))
                missing.insert(figure->benchmark);
        const std::set<std::string> read = {row.ours.benchmark, row.floor.benchmark};
        if (filtered && missing == read)
            continue;
        printFigureRow(row.label, valueOf(reporter, row.ours), valueOf(reporter, row.floor), row.goal);
        for (const std::string& benchmark : read)
            if (const auto error = reporter.errors.find(benchmark); error != reporter.errors.end())
                std::fprintf(stderr, "bench/run: the row \"%s\" could not read %s: %s\n", row.label.c_str(),
                             benchmark.c_str(), error->second.c_str());
        for (const std::string& benchmark : missing) {
            std::fprintf(stderr, "bench/run: the row \"%s\" reads %s, which did not run\n", row.label.c_str(),
                         benchmark.c_str());
            ++notRun;
        }
    }
    return notRun;
}

} // namespace

int main(int argc, char* argv[])
{
    benchmark::Initialize(&argc, argv);
    const std::string filter = benchmark::GetBenchmarkFilter();
    const bool filtered = !filter.empty() && filter != "." && filter != "all";
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    QCoreApplication app(argc, argv);
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const int notRun = printRows(reporter, filtered);
    benchmark::Shutdown();
    if (notRun > 0) {
        std::fprintf(stderr,
                     "bench/run: %d figure(s) of the table read a benchmark that did not run; a row names "
                     "its benchmarks beside them, in the benchmark's source\n",
                     notRun);
        return 1;
    }
    return 0;
}
