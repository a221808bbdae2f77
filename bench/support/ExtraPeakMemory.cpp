/*
 * Runs the callable in a forked child that measures how much its own ru_maxrss grew and sends that
 * value back as one long through a pipe. The parent throws unless the whole value arrived and the
 * child exited with status 0.
 */
#include "bench/support/ExtraPeakMemory.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace {

long peakResidentKiB()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

long extraPeakMemoryKiB(const std::function<void()>& work)
{
    int pipe[2];
    if (::pipe(pipe) != 0)
        throw std::runtime_error("pipe");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        try {
            const long before = peakResidentKiB();
            // If work throws, the child exits with status 1, and the parent then reports that the
            // child did not report.
            work();
            const long extra = peakResidentKiB() - before;
            ::_exit(::write(pipe[1], &extra, sizeof extra) == sizeof extra ? 0 : 1);
        } catch (...) {
            ::_exit(1);
        }
    }
    ::close(pipe[1]);
    long extra = -1;
    // When fork fails, child is negative, so nothing is read, extra stays -1 and the check below
    // throws.
    const bool heard = child > 0 && ::read(pipe[0], &extra, sizeof extra) == sizeof extra;
    ::close(pipe[0]);
    int status = 0;
    if (child > 0)
        ::waitpid(child, &status, 0);
    if (!heard || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the measuring child process did not report");
    return extra;
}
