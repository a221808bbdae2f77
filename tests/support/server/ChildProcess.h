#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

struct ChildLimits {
    std::optional<unsigned long> fileSizeBytes; // writing past this size ends the child with SIGXFSZ
    bool obeyFilePermissions = false;           // even when the tests run as root
    std::optional<unsigned long> openFiles;     // its soft and hard limit of open descriptors
};

struct ChildEnded {
    int exitCode = -1; // -1 when a signal ended the child
    int signal = 0;
    std::string out;
    std::string err;
};

// A program run as a child process, its standard output and error read through pipes.
class ChildProcess {
public:
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments, const ChildLimits& limits = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of standard error, without its line break; nothing once it has ended or after `wait`.
    std::optional<std::string> errorLine(std::chrono::milliseconds wait);
    void signal(int number);
    pid_t pid() const { return pid_; }
    // What the child has written to standard output that nobody has read yet: a child that writes more than
    // a pipe holds waits, in the middle of its work, while no one reads.
    std::size_t unreadOutputBytes() const;
    // Waits up to `wait` for the child to end, then kills it. The outputs hold what was not yet taken.
    ChildEnded wait(std::chrono::milliseconds wait);

private:
    void readFor(std::chrono::milliseconds wait, bool untilErrorLine);

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string outText_;
    std::string errText_;
};

// Runs the program to its end, giving it at most 10 s.
ChildEnded runToEnd(const std::string& program, const std::vector<std::string>& arguments,
                    const ChildLimits& limits = {});
