// Runs the benchmarks, keeps their results quietly (the full report goes to --benchmark_out) and prints the
// figures as rows of the one table: each measurement beside its floor.
#include "FigureTable.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

struct Repetition {
    double seconds; // per iteration
    std::map<std::string, double> counters;
};

class CollectingReporter : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context&) override { return true; }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0)
                continue;
            Repetition repetition{run.real_accumulated_time / double(run.iterations), {}};
            for (const auto& [name, counter] : run.counters)
                repetition.counters[name] = counter.value;
            const std::string& args = run.run_name.args;
            results[run.run_name.function_name + (args.empty() ? "" : "/" + args)].push_back(repetition);
        }
    }

    std::map<std::string, std::vector<Repetition>> results;
};

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

class Figures {
public:
    explicit Figures(const CollectingReporter& reporter) : results_(reporter.results) {}

    // Median time per iteration over the repetitions, in units of `scale` seconds.
    double time(const std::string& name, double scale) const
    {
        std::vector<double> values;
        for (const Repetition& r : of(name))
            values.push_back(r.seconds / scale);
        return median(values);
    }

    double medianCounter(const std::string& name, const std::string& counter) const
    {
        std::vector<double> values;
        for (const Repetition& r : of(name))
            values.push_back(r.counters.count(counter) ? r.counters.at(counter) : 0.0);
        return median(values);
    }

    double largestCounter(const std::string& name, const std::string& counter) const
    {
        double largest = 0;
        for (const Repetition& r : of(name))
            largest = std::max(largest, r.counters.count(counter) ? r.counters.at(counter) : 0.0);
        return largest;
    }

private:
    const std::vector<Repetition>& of(const std::string& name) const
    {
        static const std::vector<Repetition> none;
        const auto found = results_.find(name);
        return found == results_.end() ? none : found->second;
    }

    const std::map<std::string, std::vector<Repetition>>& results_;
};

constexpr double Microseconds = 1e-6;
constexpr double Milliseconds = 1e-3;

void printFigures(const Figures& f)
{
    printFigureRow("exchange, send vs plain libcurl POST (us)", f.medianCounter("BM_ExchangeInTurns", "send_us"),
                   f.medianCounter("BM_ExchangeInTurns", "plain_us"), "<= 1.25");
    printFigureRow("  of which the request alone (us)", f.medianCounter("BM_ExchangeInTurns", "request_us"),
                   f.medianCounter("BM_ExchangeInTurns", "plain_us"), "(breakdown)");
    printFigureRow("  of which file read and body (us)", f.medianCounter("BM_ExchangeInTurns", "local_us"),
                   f.medianCounter("BM_ExchangeInTurns", "plain_us"), "(breakdown)");
    printFigureRow("stall, median; floor: blocking libcurl (ms)", f.medianCounter("BM_WaitInEventLoop", "gap_ms"),
                   f.medianCounter("BM_WaitBlocking", "gap_ms"), "ours <= 5 ms");
    printFigureRow("stall, median; floor: idle event loop (ms)", f.medianCounter("BM_WaitInEventLoop", "gap_ms"),
                   f.medianCounter("BM_WaitIdle", "gap_ms"), "ours <= 5 ms");
    printFigureRow("stall, worst; floor: idle event loop (ms)",
                   f.largestCounter("BM_WaitInEventLoop", "worst_gap_ms"),
                   f.largestCounter("BM_WaitIdle", "worst_gap_ms"), "ours <= 5 ms");
    printFigureRow("registration file, typical (us)", f.time("BM_ReadRegistrationFile/typical", Microseconds),
                   f.time("BM_PlainFileRead/typical", Microseconds), "ours < 1000 us");
    printFigureRow("registration file, 1 MB (ms)", f.time("BM_ReadRegistrationFile/1MB", Milliseconds),
                   f.time("BM_PlainFileRead/1MB", Milliseconds), "linear");
    printFigureRow("registration file, 50 MB (ms)", f.time("BM_ReadRegistrationFile/50MB", Milliseconds),
                   f.time("BM_PlainFileRead/50MB", Milliseconds), "linear");
    printFigureRow("registration file, ms per MB: 50 MB vs 1 MB",
                   f.time("BM_ReadRegistrationFile/50MB", Milliseconds) / 50,
                   f.time("BM_ReadRegistrationFile/1MB", Milliseconds), "<= 1.25 (linear)");
    printFigureRow("body, 12 x 254 non-ASCII chars (us)", f.time("BM_BuildRegistrationBody", Microseconds),
                   f.time("BM_QtPercentEncoding", Microseconds), "(none set)");
    printFigureRow("server answer, 1,000 idle connections (ms)",
                   f.time("BM_RegistrationBesideIdleConnections/1000", Milliseconds),
                   f.time("BM_RegistrationBesideIdleConnections/0", Milliseconds), "ours <= 1000 ms");
}

} // namespace

int main(int argc, char* argv[])
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    QCoreApplication app(argc, argv);
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printFigures(Figures(reporter));
    benchmark::Shutdown();
    return 0;
}
