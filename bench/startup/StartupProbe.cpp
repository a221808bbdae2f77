// Starts the program's window, a plain window with the same widgets, the bare window and the bare window with
// one label many times, in turns, under the offscreen platform, and prints the medians of the time from exec to
// the first painted window and of the peak resident memory.
#include "bench/support/FigureTable.h"
#include "bench/support/Median.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Launch {
    double shownMs;
    double peakRssMiB;
    double cpuMs; // user and system time until the program has exited: steadier than the wall clock on a busy machine
};

double milliseconds(const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; }

long long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

std::string readAll(int fd)
{
    std::string text;
    char buffer[256];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, std::size_t(got));
    return text;
}

// The platform is chosen on the command line, so both programs start exactly alike.
Launch launch(const std::string& program)
{
    int out[2];
    if (::pipe(out) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>("-platform"),
                               const_cast<char*>("offscreen"), nullptr};
    pid_t pid = 0;
    const long long started = monotonicNs();
    const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (failed)
        throw std::runtime_error("cannot start " + program);
    const std::string said = readAll(out[0]);
    ::close(out[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    long long shown = 0;
    if (std::sscanf(said.c_str(), "shown %lld", &shown) != 1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(program + " did not report its window");
    return {double(shown - started) / 1e6, double(usage.ru_maxrss) / 1024.0,
            milliseconds(usage.ru_utime) + milliseconds(usage.ru_stime)};
}

struct Samples {
    std::vector<double> ms, miB, cpuMs;

    void add(const Launch& launch)
    {
        ms.push_back(launch.shownMs);
        miB.push_back(launch.peakRssMiB);
        cpuMs.push_back(launch.cpuMs);
    }
};

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s OUR-PROGRAM SAME-WIDGETS-PROGRAM BARE-PROGRAM LABELLED-PROGRAM RUNS\n",
                     argv[0]);
        return 2;
    }
    const std::vector<std::string> programs = {argv[1], argv[2], argv[3], argv[4]};
    const int runs = std::atoi(argv[5]);
    try {
        for (int i = 0; i < 3; ++i) // warm the file cache and the font cache
            for (const std::string& program : programs)
                launch(program);
        std::vector<Samples> samples(programs.size());
        for (int i = 0; i < runs; ++i)
            for (std::size_t k = 0; k < programs.size(); ++k) { // a different one first on every round
                const std::size_t which = (k + std::size_t(i)) % programs.size();
                samples[which].add(launch(programs[which]));
            }
        const Samples &ours = samples[0], &sameWidgets = samples[1], &bare = samples[2], &labelled = samples[3];
        printFigureRow("start-up vs same-widgets window (ms, median)", median(ours.ms), median(sameWidgets.ms),
                       "<= 1.05");
        printFigureRow("start-up peak RSS vs bare window (MiB, median)", median(ours.miB), median(bare.miB), "<= 1.15");
        printFigureRow("  floor: same-widgets window (MiB)", median(ours.miB), median(sameWidgets.miB), "(reference)");
        printFigureRow("  floor: window with one label (ms)", median(ours.ms), median(labelled.ms), "(reference)");
        printFigureRow("  floor: window with one label (MiB)", median(ours.miB), median(labelled.miB), "(reference)");
        printFigureRow("  floor: bare window (ms)", median(ours.ms), median(bare.ms), "(reference)");
        printFigureRow("  CPU time to exit; same-widgets window (ms)", median(ours.cpuMs), median(sameWidgets.cpuMs),
                       "(reference)");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "startup_probe: %s\n", e.what());
        return 1;
    }
}
