/*
 * Runs the delivery command under /bin/sh and watches it until it ends, its time limit passes or a
 * stop is asked for. runCommand opens two close-on-exec pipes and spawns the child with one pipe's
 * read end as standard input and the other's write end as standard error. It then hands both to
 * RunningCommand, which in passes of at most 50 ms polls, writes the input without blocking, keeps
 * the last 4096 bytes of standard error and reaps the child with WNOHANG. At the deadline the
 * child's whole process group gets SIGTERM, then SIGKILL two seconds later. CommandOutcome turns
 * the result into an ending, a temporary flag and a one-line summary.
 */
#include "server/delivery/DeliveryCommand.h"

#include "registration/Utf16.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

// Declared so spawn can pass the server's own environment on, with one variable appended.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Only this tail of standard error is kept while the command runs; lastLines then keeps at most
// its last five non-empty lines.
constexpr std::size_t KeptErrorBytes = 4096;
constexpr std::size_t KeptErrorLines = 5;
constexpr auto GraceAfterStop = 5s; // for a command under way when the server stops
constexpr auto GraceAfterTerm = 2s; // between SIGTERM and SIGKILL
// Each pass of runCommand's loop waits at most this long, so stopRequested and the deadline are
// checked about this often.
constexpr auto Tick = 50ms;

struct Pipe {
    int read = -1;
    int write = -1;
    Pipe()
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) == 0) {
            read = fds[0];
            write = fds[1];
        }
    }
    ~Pipe() { closeBoth(); }
    // The descriptor is closed only if open and is set to -1 either way, so the destructor's
    // closeBoth after an explicit close does nothing twice.
    void closeRead() { read = (read >= 0 ? close(read) : 0, -1); }
    void closeWrite() { write = (write >= 0 ? close(write) : 0, -1); }
    void closeBoth() { closeRead(), closeWrite(); }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
};

// The child: sh -c COMMAND, its own process group, default signal handling, no descriptor of the server's
// but the three given.
pid_t spawn(const std::string& command, const std::string& environment, int in, int err, int& error)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
    // Standard output is discarded, so a chatty command cannot fill a pipe that nobody reads.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
    // Closes every descriptor above standard error in the child; the two pipe ends dup2'd onto 0
    // and 2 survive exec because dup2 does not copy the close-on-exec flag.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // An empty mask and default handling for every signal keep the shell from inheriting blocked
    // or ignored signals, so the SIGTERM from stopGroup takes effect.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // Group 0 makes the child the leader of a new group whose id is its pid, which kill(-pid_) in
    // stopGroup relies on.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    // Only the pointers are copied; they stay valid for the posix_spawn call, and `environment` is
    // appended after all the server's entries.
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        env.push_back(*e);
    env.push_back(const_cast<char*>(environment.c_str()));
    env.push_back(nullptr);
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    pid_t pid = -1;
    // posix_spawn returns its error number rather than setting errno, which is why it is handed
    // back through `error`.
    error = posix_spawn(&pid, "/bin/sh", &actions, &attributes, const_cast<char* const*>(argv), env.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return error == 0 ? pid : -1;
}

// The last few lines of what the command wrote, well-formed UTF-8, joined by " / ".
std::string lastLines(const std::string& text)
{
    // Splits at '\n', strips trailing '\r' and spaces, and drops empty lines; for "a\r\n\nb \nc"
    // the result is "a / b / c".
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string line = text.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (!line.empty())
            lines.push_back(line);
        // When no '\n' is left, end is text.size(), so start becomes size + 1 and the loop stops.
        start = end + 1;
    }
    std::string joined;
    const std::size_t from = lines.size() > KeptErrorLines ? lines.size() - KeptErrorLines : 0;
    for (std::size_t i = from; i < lines.size(); ++i)
        joined += (joined.empty() ? "" : " / ") + lines[i];
    // Goes through fromUtf8 and toUtf8 because the byte cut in readError may start inside a
    // multi-byte character.
    return toUtf8(fromUtf8(joined));
}

// Holds references to runCommand's pipes and input, so it must not outlive them.
class RunningCommand {
public:
    RunningCommand(pid_t pid, Pipe& in, Pipe& err, const std::string& input)
        : pid_(pid), in_(in), err_(err), input_(input)
    {
        // The parent's copies of the child's ends are closed, so the child sees end of input once
        // the write end closes, and reading standard error sees its end once the child and its
        // descendants have exited.
        in_.closeRead();
        err_.closeWrite();
        // Non-blocking ends let feed and readError return at once, so no pass of the loop stalls
        // past its wait.
        fcntl(in_.write, F_SETFL, O_NONBLOCK);
        fcntl(err_.read, F_SETFL, O_NONBLOCK);
        // With nothing to feed, the write end closes at once: the child reads end of input
        // immediately, and poll ignores the entry because its descriptor is -1.
        if (input_.empty())
            in_.closeWrite();
    }

    // Feeds the input and reads standard error for up to `wait`; true once the child has ended.
    bool step(Clock::duration wait)
    {
        pollfd fds[2] = {{in_.write, POLLOUT, 0}, {err_.read, POLLIN, 0}};
        // poll's result is not checked; an early return, EINTR included, only makes this pass
        // shorter.
        poll(fds, 2, int(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count()));
        // POLLERR and POLLHUP also lead to feed, whose write then fails and closes the write end.
        if (in_.write >= 0 && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP)))
            feed();
        // Called on every pass whether or not poll reported data, which is harmless because the
        // descriptor is non-blocking.
        readError();
        return reaped();
    }

    void stopGroup()
    {
        // A negative pid signals the whole process group, so anything the shell started also gets
        // the signal.
        kill(-pid_, SIGTERM);
        const auto deadline = Clock::now() + GraceAfterTerm;
        // Stepping during the grace keeps draining standard error, so a child blocked on a full
        // pipe can still reach its exit.
        while (!reaped() && Clock::now() < deadline)
            step(Tick);
        if (!reaped()) {
            // The blocking waitpid after SIGKILL reaps the child, so no zombie is left behind.
            kill(-pid_, SIGKILL);
            waitpid(pid_, &status_, 0);
            ended_ = true;
        }
    }

    int status() const { return status_; }
    std::string errorText() const { return error_; }

private:
    void feed()
    {
        const ssize_t written = write(in_.write, input_.data() + fed_, input_.size() - fed_);
        if (written > 0)
            fed_ += std::size_t(written);
        // EAGAIN and EINTR are retried on a later pass; any other error, or all input written,
        // closes the write end, which the child reads as end of input.
        if ((written < 0 && errno != EAGAIN && errno != EINTR) || fed_ == input_.size())
            in_.closeWrite();
    }

    void readError()
    {
        char buffer[4096];
        ssize_t got;
        // Reads until read returns 0 at end of file or -1 when nothing is waiting.
        while ((got = read(err_.read, buffer, sizeof buffer)) > 0) {
            error_.append(buffer, std::size_t(got));
            // Keeps only the newest bytes: with 4000 held and 500 arriving, the first 404 are
            // erased.
            if (error_.size() > KeptErrorBytes)
                error_.erase(0, error_.size() - KeptErrorBytes);
        }
    }

    bool reaped()
    {
        // ended_ is latched so that waitpid is never called again for a pid already reaped;
        // WNOHANG returns 0 while the child runs.
        if (!ended_ && waitpid(pid_, &status_, WNOHANG) == pid_)
            ended_ = true;
        return ended_;
    }

    pid_t pid_;
    Pipe& in_;
    Pipe& err_;
    const std::string& input_;
    std::size_t fed_ = 0;
    std::string error_;
    int status_ = 0;
    bool ended_ = false;
};

std::string signalName(int number)
{
    // sigabbrev_np gives the name without "SIG", or null for an unknown number, so 15 becomes
    // "SIGTERM" and an unknown number stays a number.
    const char* name = sigabbrev_np(number);
    return name ? std::string("SIG") + name : std::to_string(number);
}

} // namespace

bool CommandOutcome::temporary() const
{
    constexpr int TemporaryFailure = 75; // EX_TEMPFAIL
    // Any ending other than Exited counts as temporary, NotStarted included.
    return ending != Ending::Exited || code == TemporaryFailure;
}

std::string CommandOutcome::summary() const
{
    std::string how;
    switch (ending) {
    case Ending::Exited:
        how = "exit " + std::to_string(code);
        break;
    case Ending::Signalled:
        how = "ended by " + signalName(code);
        break;
    case Ending::TimedOut:
        how = "stopped at its time limit";
        break;
    case Ending::Interrupted:
        how = "stopped as the server stopped";
        break;
    case Ending::NotStarted:
        how = std::string("could not be started: ") + std::strerror(code);
        break;
    }
    // For example, exit 1 with standard error "bad token" gives "exit 1: bad token".
    return errorTail.empty() ? how : how + ": " + errorTail;
}

CommandOutcome runCommand(const std::string& command, const std::string& input, const std::string& environment,
                          std::chrono::milliseconds timeLimit, const std::function<bool()>& stopRequested)
{
    Pipe in, err;
    // Pipe sets both ends or neither, so checking the read ends covers both pipes; errno is still
    // pipe2's.
    if (in.read < 0 || err.read < 0)
        return {CommandOutcome::Ending::NotStarted, errno, ""};
    int error = 0;
    const pid_t pid = spawn(command, environment, in.read, err.write, error);
    if (pid < 0)
        return {CommandOutcome::Ending::NotStarted, error, ""};

    RunningCommand child(pid, in, err, input);
    auto deadline = Clock::now() + timeLimit;
    bool stopping = false;
    // Each pass waits for the smaller of Tick and the time left, clamped at zero, because a
    // negative poll timeout would wait forever.
    while (!child.step(std::min<Clock::duration>(Tick, std::max<Clock::duration>(deadline - Clock::now(), 0ms)))) {
        // stopRequested is asked until it first says yes; the deadline can then only move earlier,
        // so with 90 s left a stop leaves 5 s.
        if (!stopping && stopRequested()) {
            stopping = true;
            deadline = std::min(deadline, Clock::now() + GraceAfterStop);
        }
        // Timeout and stop differ only in the stopping flag; the status from SIGKILL is not
        // reported.
        if (Clock::now() >= deadline) {
            child.stopGroup();
            const auto ending = stopping ? CommandOutcome::Ending::Interrupted : CommandOutcome::Ending::TimedOut;
            return {ending, 0, lastLines(child.errorText())};
        }
    }
    // A shell exit such as 128 + N is reported here as Exited with that code, not as Signalled.
    const int status = child.status();
    if (WIFSIGNALED(status))
        return {CommandOutcome::Ending::Signalled, WTERMSIG(status), lastLines(child.errorText())};
    return {CommandOutcome::Ending::Exited, WEXITSTATUS(status), lastLines(child.errorText())};
}
