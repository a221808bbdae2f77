#pragma once

#include "tests/support/server/ChildProcess.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

// The registration-server program as a child process, for what needs it whole (its command line, signals, its
// own memory); RunningServer runs the server in the test's own process.

// The registration-server program this build made.
extern const std::string ServerProgram;

// The port the registration server says it listens on, from its first line; 0 when that line does not come.
int listeningPort(ChildProcess& server, const std::string& database,
                  std::chrono::seconds wait = std::chrono::seconds(30));

// The port of its metrics, from the line after the first when it was given --metrics-listen 127.0.0.1:0; 0 when
// that line does not come.
int metricsListeningPort(ChildProcess& server, std::chrono::seconds wait = std::chrono::seconds(30));

// The registration-server program run as a child process, listening on a free port of 127.0.0.1.
struct ServerProcess {
    std::unique_ptr<ChildProcess> process;
    int port = 0; // 0 when it did not say it listens
};

// The program started storing into `database`, with the given further arguments.
ServerProcess startServerProcess(const std::string& database, const std::vector<std::string>& arguments = {},
                                 const ChildLimits& limits = {});
