/*
 * Starts the registration-server program as a child and reads the ports it reports in its startup
 * lines; each reader takes the next line that comes within `wait`.
 */
#include "tests/support/server/ServerProcess.h"

#include <regex>

const std::string ServerProgram = REGISTRATION_SERVER_PROGRAM;

int listeningPort(ChildProcess& server, const std::string& database, std::chrono::seconds wait)
{
    const auto line = server.errorLine(wait);
    std::smatch found;
    const std::regex started(
        "registration-server: listening on http://127\\.0\\.0\\.1:(\\d+)/Morkel\\.asp, storing in (.*)");
    // 0 when no line comes, it does not match, or it names another database than the one given.
    return line && std::regex_match(*line, found, started) && found[2] == database ? std::stoi(found[1]) : 0;
}

int metricsListeningPort(ChildProcess& server, std::chrono::seconds wait)
{
    const auto line = server.errorLine(wait);
    std::smatch found;
    const std::regex said("registration-server: metrics on http://127\\.0\\.0\\.1:(\\d+)/metrics");
    return line && std::regex_match(*line, found, said) ? std::stoi(found[1]) : 0;
}

ServerProcess startServerProcess(const std::string& database, const std::vector<std::string>& arguments,
                                 const ChildLimits& limits)
{
    // Port 0 lets the system pick a free one, which listeningPort then reads from the program's
    // first line.
    std::vector<std::string> all = {"--listen", "127.0.0.1:0", "--db", database};
    all.insert(all.end(), arguments.begin(), arguments.end());
    ServerProcess started{std::make_unique<ChildProcess>(ServerProgram, all, limits)};
    started.port = listeningPort(*started.process, database);
    return started;
}
