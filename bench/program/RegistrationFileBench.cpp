// Reading the registration values (one read of the file per send): a typical file; files of 1 MB and 50 MB whose
// "Register" section comes last, after other software's entries, so the whole file is read; and files of
// 64 MiB and 256 MiB that are one line of NUL bytes with the section after it. The floor reads the same file
// once without looking at its text, in pieces of the same size. Time, bytes per second, and the growth of the
// peak memory of one read.
#include "bench/program/TypicalRegistrationFile.h"
#include "bench/support/ExtraPeakMemory.h"
#include "bench/support/FigureRows.h"
#include "bench/support/Repeated.h"

#include "registration/ReadOnlyFile.h"
#include "registration/RegistrationFile.h"
#include "registration/ScanProfileFile.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t MiB = 1 << 20;

// Lines of other software's entries up to `size`, the registration section after them.
void writeHistory(std::ofstream& out, std::size_t size)
{
    constexpr std::string_view Header = "[Historik]\r\n";
    out << Header;
    std::size_t written = Header.size();
    for (int line = 0; written + TypicalRegistrationFile.size() < size; ++line) {
        const std::string entry =
            "Post" + std::to_string(line) + "=2019-05-04 uppdatering till version 3.2, V\xE4xj\xF6-kontoret\r\n";
        out << entry;
        written += entry.size();
    }
    out << TypicalRegistrationFile;
}

// One line of `size` NUL bytes, the registration section after it; written in pieces, never held whole.
void writeNulLine(std::ofstream& out, std::size_t size)
{
    const std::string piece(MiB, '\0');
    for (std::size_t written = 0; written < size; written += piece.size())
        out.write(piece.data(), std::streamsize(std::min(piece.size(), size - written)));
    out << "\r\n" << TypicalRegistrationFile;
}

struct Shape {
    const char* name;
    std::function<void(std::ofstream&)> write;
    std::size_t size;
};

const Shape Typical{"typical", [](std::ofstream& out) { out << TypicalRegistrationFile; }, 0};
const Shape History1MB{"1MB", [](std::ofstream& out) { writeHistory(out, MiB); }, MiB};
const Shape History50MB{"50MB", [](std::ofstream& out) { writeHistory(out, 50 * MiB); }, 50 * MiB};
const Shape NulLine64MiB{"64MiB-NUL-line", [](std::ofstream& out) { writeNulLine(out, 64 * MiB); }, 64 * MiB};
const Shape NulLine256MiB{"256MiB-NUL-line", [](std::ofstream& out) { writeNulLine(out, 256 * MiB); }, 256 * MiB};

// One directory per shape, each with its MORKEL.INI, made when first asked for and removed at the end of the run.
class RegistrationFiles {
public:
    static RegistrationFiles& instance()
    {
        static RegistrationFiles files;
        return files;
    }

    // The directory, or an empty path when the disk has no room for the file (twice its size, to leave some).
    fs::path directory(const Shape& shape)
    {
        const fs::path path = fs::path(root_.path().toStdString()) / shape.name;
        if (fs::exists(path))
            return path;
        if (fs::space(root_.path().toStdString()).available < 2 * shape.size)
            return {};
        fs::create_directory(path);
        std::ofstream out(path / RegistrationFileName, std::ios::binary);
        shape.write(out);
        return path;
    }

private:
    QTemporaryDir root_;
};

class InDirectory {
public:
    explicit InDirectory(const fs::path& path) : previous_(fs::current_path()) { fs::current_path(path); }
    ~InDirectory() { fs::current_path(previous_); }

private:
    fs::path previous_;
};

// The least any read of the file costs: opening it and reading it whole, in pieces of the size the reader uses,
// into a buffer that is always there.
void readPlainly(const fs::path& file)
{
    static char buffer[ProfileReadChunkSize];
    ReadOnlyFile input(file);
    while (input.read(buffer, sizeof buffer) > 0)
        benchmark::ClobberMemory();
}

// The directory of the shape, or nothing after telling the report why not.
fs::path directoryOrSkip(benchmark::State& state, const Shape& shape)
{
    const fs::path directory = RegistrationFiles::instance().directory(shape);
    if (directory.empty())
        state.SkipWithError("no room on the disk for the file");
    return directory;
}

void BM_ReadRegistrationFile(benchmark::State& state, const Shape& shape)
{
    const fs::path directory = directoryOrSkip(state, shape);
    if (directory.empty())
        return;
    const InDirectory in(directory);
    if (readRegistrationValues()[0] != u"Lilla Verkstaden i Småland AB")
        state.SkipWithError("the values read are wrong");
    for (auto _ : state)
        benchmark::DoNotOptimize(readRegistrationValues());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(RegistrationFileName)));
}

void BM_PlainFileRead(benchmark::State& state, const Shape& shape)
{
    const fs::path directory = directoryOrSkip(state, shape);
    if (directory.empty())
        return;
    const fs::path file = directory / RegistrationFileName;
    for (auto _ : state)
        readPlainly(file);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(file)));
}

// The growth of the peak resident memory during one read of the values, and during one plain read.
void BM_RegistrationFileMemory(benchmark::State& state, const Shape& shape)
{
    const fs::path directory = directoryOrSkip(state, shape);
    if (directory.empty())
        return;
    const InDirectory in(directory);
    long ours = 0, plain = 0;
    for (auto _ : state) {
        ours = extraPeakMemoryKiB([] { benchmark::DoNotOptimize(readRegistrationValues()); });
        plain = extraPeakMemoryKiB([] { readPlainly(RegistrationFileName); });
    }
    state.counters["extra_peak_kib"] = double(ours);
    state.counters["plain_extra_peak_kib"] = double(plain);
}

// Bytes per second by the clock on the wall, as the user waits.
void timed(benchmark::internal::Benchmark* benchmark) { benchmark->UseRealTime()->Apply(repeated); }

void timedInMilliseconds(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Unit(benchmark::kMillisecond)->Apply(timed);
}

BENCHMARK_CAPTURE(BM_ReadRegistrationFile, typical, Typical)->Apply(timed);
BENCHMARK_CAPTURE(BM_PlainFileRead, typical, Typical)->Apply(timed);
BENCHMARK_CAPTURE(BM_ReadRegistrationFile, 1MB, History1MB)->Apply(timedInMilliseconds);
BENCHMARK_CAPTURE(BM_PlainFileRead, 1MB, History1MB)->Apply(timedInMilliseconds);
BENCHMARK_CAPTURE(BM_ReadRegistrationFile, 50MB, History50MB)->Apply(timedInMilliseconds);
BENCHMARK_CAPTURE(BM_PlainFileRead, 50MB, History50MB)->Apply(timedInMilliseconds);
BENCHMARK_CAPTURE(BM_ReadRegistrationFile, 64MiBNulLine, NulLine64MiB)->Apply(timedInMilliseconds);
BENCHMARK_CAPTURE(BM_PlainFileRead, 64MiBNulLine, NulLine64MiB)->Apply(timedInMilliseconds);
BENCHMARK_CAPTURE(BM_RegistrationFileMemory, 64MiBNulLine, NulLine64MiB)->Iterations(1)->Apply(repeated);
BENCHMARK_CAPTURE(BM_RegistrationFileMemory, 256MiBNulLine, NulLine256MiB)->Iterations(1)->Apply(repeated);

// The rows of the table.
const std::string Ours = "BM_ReadRegistrationFile/";
const std::string Plain = "BM_PlainFileRead/";
const std::string Memory = "BM_RegistrationFileMemory/";

[[maybe_unused]] const bool rows = addFigureRows({
    {"registration file, typical (us)", timeOf(Ours + "typical", Microseconds), timeOf(Plain + "typical", Microseconds),
     "ours < 1000 us"},
    {"registration file, 1 MB (ms)", timeOf(Ours + "1MB", Milliseconds), timeOf(Plain + "1MB", Milliseconds), "linear"},
    {"registration file, 50 MB (ms)", timeOf(Ours + "50MB", Milliseconds), timeOf(Plain + "50MB", Milliseconds),
     "linear"},
    {"registration file, ms per MB: 50 MB vs 1 MB", timeOf(Ours + "50MB", 50 * Milliseconds),
     timeOf(Ours + "1MB", Milliseconds), "<= 1.25 (linear)"},
    {"registration file, 50 MB, section last (GB/s)",
     counterOf(Ours + "50MB", "bytes_per_second", "median", GigabytesPerSecond),
     counterOf(Plain + "50MB", "bytes_per_second", "median", GigabytesPerSecond), "ours >= 1 GB/s"},
    {"registration file, 64 MiB NUL line (GB/s)",
     counterOf(Ours + "64MiBNulLine", "bytes_per_second", "median", GigabytesPerSecond),
     counterOf(Plain + "64MiBNulLine", "bytes_per_second", "median", GigabytesPerSecond), "ours >= 1 GB/s"},
    {"file read, peak RSS growth, 64 MiB line (KiB)", counterOf(Memory + "64MiBNulLine", "extra_peak_kib", "max"),
     counterOf(Memory + "64MiBNulLine", "plain_extra_peak_kib", "max"), "ours <= 1024 KiB, any size"},
    {"file read, peak RSS growth, 256 MiB line (KiB)", counterOf(Memory + "256MiBNulLine", "extra_peak_kib", "max"),
     counterOf(Memory + "256MiBNulLine", "plain_extra_peak_kib", "max"), "ours <= 1024 KiB, any size"},
});

} // namespace
