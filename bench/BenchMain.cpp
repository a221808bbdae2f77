// Runs the benchmarks, keeps the aggregates Google Benchmark computes over their repetitions (the full report
// goes to --benchmark_out) and prints the figures as rows of the one table: each measurement beside its floor.
#include "bench/FigureTable.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

// One aggregate ("median", "max", ...) of a benchmark's repetitions.
struct Aggregate {
    // Stays NAN when never set, so a figure read from a missing aggregate prints as NAN rather
    // than zero.
    double seconds = NAN; // per iteration
    std::map<std::string, double> counters;
};

// Keeps only the aggregate rows of each benchmark and prints nothing itself, so the console shows
// just the table.
class CollectingReporter : public benchmark::BenchmarkReporter {
public:
    // Returning true lets the run go on; the machine context is not printed.
    bool ReportContext(const Context&) override { return true; }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            // Per-repetition runs, failed runs and runs with no iterations are dropped; the last
            // check also keeps the division below from dividing by zero.
            if (run.run_type != Run::RT_Aggregate || run.error_occurred || run.iterations == 0)
                continue;
            // Wall-clock time per iteration: for example, 0.5 s accumulated over 1,000 iterations
            // gives 5e-4 s.
            Aggregate aggregate{run.real_accumulated_time / double(run.iterations), {}};
            for (const auto& [name, counter] : run.counters)
                aggregate.counters[name] = counter.value;
            const std::string& args = run.run_name.args;
            // Keys are the function name plus "/args" when there are arguments, for example
            // "BM_EightClients" with "1" becomes "BM_EightClients/1", then the aggregate name such
            // as "median". A later run with the same two names overwrites the earlier one.
            results[run.run_name.function_name + (args.empty() ? "" : "/" + args)][run.aggregate_name] = aggregate;
        }
    }

    // By benchmark name, then by aggregate name.
    std::map<std::string, std::map<std::string, Aggregate>> results;
};

// Figures read from the aggregates; NAN for a benchmark that did not run or failed.
class Figures {
public:
    // Holds a reference to the reporter's map, so the reporter must outlive this object; in main
    // it does.
    explicit Figures(const CollectingReporter& reporter) : results_(reporter.results) {}

    // Time per iteration in units of `scale` seconds.
    double time(const std::string& name, double scale, const std::string& aggregate = "median") const
    {
        // Example: a median of 2.5e-4 s with scale Microseconds gives 250. A missing benchmark
        // gives NAN / scale, which is NAN.
        return of(name, aggregate).seconds / scale;
    }

    // Reads a user counter, such as "p99_ms", from the chosen aggregate. It is NAN when the
    // benchmark, the aggregate or the counter is absent.
    double counter(const std::string& name, const std::string& counter, const std::string& aggregate = "median") const
    {
        const auto& counters = of(name, aggregate).counters;
        const auto found = counters.find(counter);
        return found == counters.end() ? NAN : found->second;
    }

private:
    // Returns a shared empty Aggregate for any missing name, so callers need no checks. That
    // Aggregate has NAN seconds and no counters.
    const Aggregate& of(const std::string& name, const std::string& aggregate) const
    {
        static const Aggregate none;
        const auto benchmark = results_.find(name);
        if (benchmark == results_.end())
            return none;
        const auto found = benchmark->second.find(aggregate);
        return found == benchmark->second.end() ? none : found->second;
    }

    // Holds a reference, not a copy; it is valid only while the reporter lives.
    const std::map<std::string, std::map<std::string, Aggregate>>& results_;
};

// Divisors for time(): seconds / 1e-6 gives microseconds and seconds / 1e-3 gives milliseconds.
constexpr double Microseconds = 1e-6;
constexpr double Milliseconds = 1e-3;
// Divides a bytes_per_second counter: 2.4e9 B/s / 1e9 gives 2.4 GB/s.
constexpr double GigabytesPerSecond = 1e9;

// Each of these rows reads the counters that BM_ExchangeInTurns, BM_WaitInEventLoop,
// BM_WaitBlocking and BM_WaitIdle set. Each uses the median over repetitions unless an aggregate
// is named.
void printExchangeFigures(const Figures& f)
{
    printFigureRow("exchange, send vs plain libcurl POST (us)", f.counter("BM_ExchangeInTurns", "send_us"),
                   f.counter("BM_ExchangeInTurns", "plain_us"), "<= 1.10");
    printFigureRow("  of which the request alone (us)", f.counter("BM_ExchangeInTurns", "request_us"),
                   f.counter("BM_ExchangeInTurns", "plain_us"), "(breakdown)");
    printFigureRow("  of which file read and body (us)", f.counter("BM_ExchangeInTurns", "local_us"),
                   f.counter("BM_ExchangeInTurns", "plain_us"), "(breakdown)");
    printFigureRow("stall, median; floor: blocking libcurl (ms)", f.counter("BM_WaitInEventLoop", "gap_ms"),
                   f.counter("BM_WaitBlocking", "gap_ms"), "ours <= 5 ms");
    printFigureRow("stall, median; floor: idle event loop (ms)", f.counter("BM_WaitInEventLoop", "gap_ms"),
                   f.counter("BM_WaitIdle", "gap_ms"), "ours <= 5 ms");
    // The worst stall takes the "max" aggregate over repetitions, not the median.
    printFigureRow("stall, worst; floor: idle event loop (ms)", f.counter("BM_WaitInEventLoop", "worst_gap_ms", "max"),
                   f.counter("BM_WaitIdle", "worst_gap_ms", "max"), "ours <= 5 ms");
}

void printRegistrationFileFigures(const Figures& f)
{
    const auto ours = [](const std::string& file) { return "BM_ReadRegistrationFile/" + file; };
    const auto plain = [](const std::string& file) { return "BM_PlainFileRead/" + file; };
    printFigureRow("registration file, typical (us)", f.time(ours("typical"), Microseconds),
                   f.time(plain("typical"), Microseconds), "ours < 1000 us");
    printFigureRow("registration file, 1 MB (ms)", f.time(ours("1MB"), Milliseconds),
                   f.time(plain("1MB"), Milliseconds), "linear");
    printFigureRow("registration file, 50 MB (ms)", f.time(ours("50MB"), Milliseconds),
                   f.time(plain("50MB"), Milliseconds), "linear");
    // Linearity check: the 50 MB time is divided by 50 and set against the 1 MB time. For example,
    // 60 ms / 50 = 1.2 ms against 1.0 ms gives a ratio of 1.2.
    printFigureRow("registration file, ms per MB: 50 MB vs 1 MB", f.time(ours("50MB"), Milliseconds) / 50,
                   f.time(ours("1MB"), Milliseconds), "<= 1.25 (linear)");
    printFigureRow("registration file, 50 MB, section last (GB/s)",
                   f.counter(ours("50MB"), "bytes_per_second") / GigabytesPerSecond,
                   f.counter(plain("50MB"), "bytes_per_second") / GigabytesPerSecond, "ours >= 1 GB/s");
    printFigureRow("registration file, 64 MiB NUL line (GB/s)",
                   f.counter(ours("64MiBNulLine"), "bytes_per_second") / GigabytesPerSecond,
                   f.counter(plain("64MiBNulLine"), "bytes_per_second") / GigabytesPerSecond, "ours >= 1 GB/s");
    // One memory row per NUL-line size; the names match the 64MiBNulLine and 256MiBNulLine
    // captures.
    for (const std::string size : {"64", "256"}) {
        const std::string memory = "BM_RegistrationFileMemory/" + size + "MiBNulLine";
        printFigureRow("file read, peak RSS growth, " + size + " MiB line (KiB)",
                       f.counter(memory, "extra_peak_kib", "max"), f.counter(memory, "plain_extra_peak_kib", "max"),
                       "ours <= 1024 KiB, any size");
    }
}

// PostgreSQL on this machine, each commit on the disk.
void printPostgresFigures(const Figures& f)
{
    // The "/1" and "/2" suffixes are benchmark arguments, which this program joins onto the name
    // in ReportRuns.
    printFigureRow("server on PostgreSQL, 8 clients (ms/reg.)", f.time("BM_PostgresEightClients/1", Milliseconds),
                   f.time("BM_PlainLibpqEightConnections", Milliseconds), "<= 1.10");
    printFigureRow("PostgreSQL, two servers vs one (ms/reg.)", f.time("BM_PostgresEightClients/2", Milliseconds),
                   f.time("BM_PostgresEightClients/1", Milliseconds), "(information)");
    // Tail latency against the median of the same run, so the ratio is p99 / median.
    for (const std::string servers : {"1", "2"})
        printFigureRow("PostgreSQL, " + servers + " server(s), p99; floor: median (ms)",
                       f.counter("BM_PostgresEightClients/" + servers, "p99_ms"),
                       f.counter("BM_PostgresEightClients/" + servers, "median_ms"), "(p99 / median)");
}

// The server among a crowd from one address, with its limits as shipped.
void printCrowdFigures(const Figures& f)
{
    // Argument 1 is the crowd and argument 0 is the comparison run; peak and after-crowd figures
    // take the "max" over repetitions.
    printFigureRow("server peak RSS, 1,500 bodies from one address vs 50 largest (MiB)",
                   f.counter("BM_ServerMemoryAmongACrowd/1", "peak_mib", "max"),
                   f.counter("BM_ServerMemoryAmongACrowd/0", "peak_mib", "max"), "<= 1.5");
    printFigureRow("server RSS 3 s after that crowd left vs idle (MiB)",
                   f.counter("BM_ServerMemoryAmongACrowd/1", "after_mib", "max"),
                   f.counter("BM_ServerMemoryAmongACrowd/1", "idle_mib"), "<= 1.25");
    printFigureRow("server answer, one address holding 9,000 connections (ms)",
                   f.counter("BM_RegistrationBesideOneAddressCrowd/9000", "median_ms"),
                   f.counter("BM_RegistrationBesideOneAddressCrowd/0", "median_ms"), "<= 1.5");
    printFigureRow("server, registrations/s from 8 addresses, limits on vs off",
                   f.counter("BM_EightAddresses/1", "per_s"), f.counter("BM_EightAddresses/0", "per_s"), ">= 0.95");
}

// The order of these calls is the order of the table's rows.
void printFigures(const Figures& f)
{
    printExchangeFigures(f);
    printRegistrationFileFigures(f);
    printFigureRow("body, 12 x 254 non-ASCII chars (us)", f.time("BM_BuildRegistrationBody", Microseconds),
                   f.time("BM_QtPercentEncoding", Microseconds), "(none set)");
    printFigureRow("server answer, 1,000 idle connections (ms)",
                   f.time("BM_RegistrationBesideIdleConnections/1000", Milliseconds),
                   f.time("BM_RegistrationBesideIdleConnections/0", Milliseconds), "ours <= 1000 ms");
    printFigureRow("server answer, a listing held open (ms)",
                   f.time("BM_RegistrationBesideOpenListing/1", Milliseconds),
                   f.time("BM_RegistrationBesideOpenListing/0", Milliseconds), "<= 1.10");
    printFigureRow("server, 8 clients, delivering each (ms/reg.)", f.time("BM_EightClients/1", Milliseconds),
                   f.time("BM_EightClients/0", Milliseconds), "<= 1.10");
    printFigureRow("server, 8 clients, answer p99; floor: median (ms)", f.counter("BM_EightClients/0", "p99_ms"),
                   f.counter("BM_EightClients/0", "median_ms"), "(p99 / median)");
    printFigureRow("server peak RSS, 50 attackers vs 50 largest bodies (MiB)",
                   f.counter("BM_ServerPeakMemory/1", "peak_mib", "max"),
                   f.counter("BM_ServerPeakMemory/0", "peak_mib", "max"), "<= 1.10");
    printFigureRow("server, registrations/s beside 100 tricklers",
                   f.counter("BM_RegistrationsBesideTricklers", "beside_per_s"),
                   f.counter("BM_RegistrationsBesideTricklers", "alone_per_s"), ">= 0.90");
    printCrowdFigures(f);
    printPostgresFigures(f);
}

} // namespace

int main(int argc, char* argv[])
{
    // Initialize removes the flags it knows from argc/argv. Anything left over is unrecognized and
    // ends the program with status 2 before any benchmark runs.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    // The Qt application object is created after flag parsing and exists for the whole run of the
    // benchmarks.
    QCoreApplication app(argc, argv);
    CollectingReporter reporter;
    // Our reporter is the display reporter. A file given with --benchmark_out still receives the
    // library's full report.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printFigures(Figures(reporter));
    benchmark::Shutdown();
    return 0;
}
