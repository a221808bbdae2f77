#pragma once

#include <chrono>
#include <functional>
#include <string>

// What came of one run of the vendor's delivery command.
struct CommandOutcome {
    enum class Ending {
        Exited,      // `code` is its exit status
        Signalled,   // `code` is the signal that ended it
        TimedOut,    // stopped at its time limit
        Interrupted, // stopped because the server stops
        NotStarted,  // `code` is the errno of the failed start
    };
    Ending ending = Ending::NotStarted;
    int code = 0;
    std::string errorTail; // the last lines it wrote to standard error

    bool succeeded() const { return ending == Ending::Exited && code == 0; }
    // Exit 75 (EX_TEMPFAIL), a signal, the time limit or a stop: the command may well succeed later.
    bool temporary() const;
    // One line for the log and the listing: how it ended, then what it said.
    std::string summary() const;
};

// Runs `command` with /bin/sh in a process group of its own, `input` on its standard input, `environment`
// ("NAME=value") added to the server's, standard output discarded and the end of standard error kept. At the
// time limit, or once `stopRequested` says so and a short grace has passed, the whole group is stopped.
CommandOutcome runCommand(const std::string& command, const std::string& input, const std::string& environment,
                          std::chrono::milliseconds timeLimit, const std::function<bool()>& stopRequested);
