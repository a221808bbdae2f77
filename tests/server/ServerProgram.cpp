#include "tests/server/ServerProgram.h"

#include <regex>
#include <thread>

namespace server_program {

const std::string Path = REGISTRATION_SERVER_PROGRAM;

int listeningPort(ChildProcess& server, const std::string& database)
{
    const auto line = server.errorLine(std::chrono::seconds(30));
    std::smatch found;
    const std::regex started(
        "registration-server: listening on http://127\\.0\\.0\\.1:(\\d+)/Morkel\\.asp, storing in (.*)");
    return line && std::regex_match(*line, found, started) && found[2] == database ? std::stoi(found[1]) : 0;
}

Started start(const std::string& database, const std::vector<std::string>& arguments, const ChildLimits& limits)
{
    std::vector<std::string> all = {"--listen", "127.0.0.1:0", "--db", database};
    all.insert(all.end(), arguments.begin(), arguments.end());
    Started started{std::make_unique<ChildProcess>(Path, all, limits)};
    started.port = listeningPort(*started.process, database);
    return started;
}

int post(int port, const std::string& owner, std::chrono::seconds wait)
{
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(wait);
    client.set_read_timeout(wait);
    const auto result = client.Post("/Morkel.asp", "Tagare=" + owner + "&Email=kund%40exempel.se", Form);
    return result ? result->status : 0;
}

bool waitFor(const std::function<bool()>& condition, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

} // namespace server_program
