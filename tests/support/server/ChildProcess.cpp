/*
 * Starts a program with fork and execv and routes its standard output and error into two pipes,
 * which the parent drains into strings. readFor is the one reading loop. errorLine uses it to stop
 * at a complete line. wait uses it in short slices between waitpid checks, so a child with much to
 * write is not stuck on a full pipe. After wait, pid_ is -1, so signal, a second wait and the
 * destructor leave the process alone.
 */
#include "tests/support/server/ChildProcess.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;

// Between fork and exec only async-signal-safe calls.
[[noreturn]] void becomeProgram(const char* program, char* const* argv, int out, int err, const ChildLimits& limits)
{
    // dup2's copies lack the pipes' O_CLOEXEC flag, so they survive exec while the originals
    // close.
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    sigset_t none;
    sigemptyset(&none);
    // A signal mask and an ignored SIGXFSZ would both survive exec, so both are reset before the
    // file size limit applies.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGXFSZ, SIG_DFL);
    if (limits.fileSizeBytes) {
        const rlimit size{*limits.fileSizeBytes, *limits.fileSizeBytes};
        setrlimit(RLIMIT_FSIZE, &size);
    }
    if (limits.openFiles) {
        const rlimit files{*limits.openFiles, *limits.openFiles};
        setrlimit(RLIMIT_NOFILE, &files);
    }
    if (limits.obeyFilePermissions) {
        prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
        prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
    }
    execv(program, argv);
    _exit(127);
}

} // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const ChildLimits& limits)
{
    // argv points into words; the child's copy of this memory keeps those pointers valid until
    // execv.
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipe for the child process");
    pid_ = fork();
    if (pid_ == 0)
        becomeProgram(program.c_str(), argv.data(), out[1], err[1], limits);
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
    if (pid_ < 0)
        throw std::runtime_error("cannot start " + program);
}

ChildProcess::~ChildProcess()
{
    // A zero wait kills a still-running child at once and reaps it.
    if (pid_ > 0)
        wait(std::chrono::milliseconds(0));
    for (const int fd : {out_, err_})
        if (fd >= 0)
            close(fd);
}

// Reads what the pipes bring until `wait` has passed, both are at their end, or (if asked) a line of
// standard error is complete.
void ChildProcess::readFor(std::chrono::milliseconds wait, bool untilErrorLine)
{
    const auto deadline = Clock::now() + wait;
    int* const fds[] = {&out_, &err_};
    std::string* const texts[] = {&outText_, &errText_};
    while ((out_ >= 0 || err_ >= 0) && !(untilErrorLine && errText_.find('\n') != std::string::npos)) {
        // A closed pipe is -1, which poll ignores, so the same pair of entries serves after one
        // side ends.
        pollfd pipes[] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || poll(pipes, 2, int(left)) <= 0)
            return;
        for (int i = 0; i < 2; ++i) {
            if (pipes[i].revents == 0)
                continue;
            char buffer[65536];
            // End of file or a read error closes that pipe and marks it -1.
            const ssize_t n = read(*fds[i], buffer, sizeof buffer);
            if (n > 0)
                texts[i]->append(buffer, std::size_t(n));
            else {
                close(*fds[i]);
                *fds[i] = -1;
            }
        }
    }
}

std::optional<std::string> ChildProcess::errorLine(std::chrono::milliseconds wait)
{
    readFor(wait, true);
    const std::size_t end = errText_.find('\n');
    if (end == std::string::npos)
        return std::nullopt;
    const std::string line = errText_.substr(0, end);
    errText_.erase(0, end + 1);
    return line;
}

std::size_t ChildProcess::unreadOutputBytes() const
{
    int bytes = 0;
    // FIONREAD gives the bytes still in the pipe that readFor has not yet moved into outText_.
    return out_ >= 0 && ioctl(out_, FIONREAD, &bytes) == 0 ? std::size_t(bytes) : 0;
}

void ChildProcess::signal(int number)
{
    if (pid_ > 0)
        kill(pid_, number);
}

ChildEnded ChildProcess::wait(std::chrono::milliseconds wait)
{
    ChildEnded ended;
    if (pid_ <= 0)
        return ended;
    const auto deadline = Clock::now() + wait;
    int status = 0;
    // Each turn reads for up to 10 ms so the child can keep writing. Once both pipes are closed,
    // readFor returns at once and the 1 ms sleep keeps the loop from spinning.
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (Clock::now() >= deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        if (out_ < 0 && err_ < 0)
            usleep(1000);
        readFor(std::chrono::milliseconds(10), false);
    }
    pid_ = -1;
    // Collects, for up to a second, what is still in the pipes after the child ended.
    readFor(std::chrono::milliseconds(1000), false);
    ended.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ended.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    ended.out = std::move(outText_);
    ended.err = std::move(errText_);
    return ended;
}

ChildEnded runToEnd(const std::string& program, const std::vector<std::string>& arguments, const ChildLimits& limits)
{
    ChildProcess child(program, arguments, limits);
    return child.wait(std::chrono::seconds(10));
}
