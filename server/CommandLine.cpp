#include "server/CommandLine.h"

#include <algorithm>
#include <cctype>

const char* const UsageText =
    "Usage: registration-server [--listen HOST:PORT] [--db FILE]\n"
    "       registration-server --list [--db FILE]\n"
    "Receives customer registrations (POST /Morkel.asp) and stores them in an SQLite database.\n"
    "  --listen HOST:PORT  address to listen on (default 127.0.0.1:8080; port 0 picks a free one)\n"
    "  --db FILE           database file (default registrations.db)\n"
    "  --list              print the stored registrations and exit\n"
    "  --help              show this text and exit\n";

namespace {

void parseListen(const std::string& address, ServerOptions& options)
{
    const std::size_t colon = address.rfind(':');
    const std::string port = colon == std::string::npos ? "" : address.substr(colon + 1);
    std::string host = colon == std::string::npos ? "" : address.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    const bool digits = !port.empty() && port.size() <= 5 &&
                        std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); });
    if (host.empty() || !digits || std::stoi(port) > 65535)
        throw UsageError("--listen wants HOST:PORT, such as 127.0.0.1:8080, not \"" + address + "\"");
    options.host = host;
    options.port = std::stoi(port);
}

} // namespace

ServerOptions parseCommandLine(const std::vector<std::string>& arguments)
{
    ServerOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::string value;
        const std::size_t equals = name.find('=');
        const bool inlineValue = name.starts_with("--") && equals != std::string::npos;
        if (inlineValue) {
            value = name.substr(equals + 1);
            name.resize(equals);
        }
        const auto takeValue = [&] {
            if (inlineValue)
                return value;
            if (i + 1 >= arguments.size())
                throw UsageError(name + " needs a value");
            return arguments[++i];
        };
        if (name == "--listen")
            parseListen(takeValue(), options);
        else if (name == "--db")
            options.database = takeValue();
        else if (name == "--list" && !inlineValue)
            options.action = ServerOptions::Action::List;
        else if ((name == "--help" || name == "-h") && !inlineValue)
            return ServerOptions{.action = ServerOptions::Action::Help};
        else
            throw UsageError("unknown argument \"" + arguments[i] + "\"");
    }
    if (options.database.empty())
        throw UsageError("--db needs a file name");
    return options;
}
