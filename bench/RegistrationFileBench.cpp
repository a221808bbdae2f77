// Reading the eleven keys of the registration file: a typical file, and files of 1 MB and 50 MB whose
// "Register" section comes last, after other software's entries, so the lookup reads the whole file.
// The floor reads the same file once without looking at its text.
#include "TypicalRegistrationFile.h"

#include "registration/RegistrationFile.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string fileOfSize(std::size_t size)
{
    std::string text = "[Historik]\r\n";
    text.reserve(size + 100);
    for (int line = 0; text.size() + TypicalRegistrationFile.size() < size; ++line)
        text += "Post" + std::to_string(line) + "=2019-05-04 uppdatering till version 3.2, V\xE4xj\xF6-kontoret\r\n";
    return text += TypicalRegistrationFile;
}

// Holds one directory per file size, each with its MORKEL.INI, for the whole run.
class RegistrationFiles {
public:
    static const RegistrationFiles& instance()
    {
        static const RegistrationFiles files;
        return files;
    }

    fs::path directory(std::size_t size) const
    {
        const fs::path path = fs::path(root_.path().toStdString()) / std::to_string(size);
        if (!fs::exists(path)) {
            fs::create_directory(path);
            const std::string text = size == 0 ? std::string(TypicalRegistrationFile) : fileOfSize(size);
            std::ofstream out(path / RegistrationFileName, std::ios::binary);
            out.write(text.data(), std::streamsize(text.size()));
        }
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

void BM_ReadRegistrationFile(benchmark::State& state, std::size_t size)
{
    const InDirectory in(RegistrationFiles::instance().directory(size));
    for (auto _ : state)
        benchmark::DoNotOptimize(readRegistrationValues());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(RegistrationFileName)));
}

void BM_PlainFileRead(benchmark::State& state, std::size_t size)
{
    const std::string path = (RegistrationFiles::instance().directory(size) / RegistrationFileName).string();
    static char buffer[64 * 1024];
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        while (::read(fd, buffer, sizeof buffer) > 0)
            benchmark::ClobberMemory();
        ::close(fd);
    }
}

constexpr std::size_t Typical = 0, OneMB = 1 << 20, FiftyMB = 50 << 20;

BENCHMARK_CAPTURE(BM_ReadRegistrationFile, typical, Typical);
BENCHMARK_CAPTURE(BM_PlainFileRead, typical, Typical);
BENCHMARK_CAPTURE(BM_ReadRegistrationFile, 1MB, OneMB)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlainFileRead, 1MB, OneMB)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadRegistrationFile, 50MB, FiftyMB)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlainFileRead, 50MB, FiftyMB)->Unit(benchmark::kMillisecond);

} // namespace
