#include "server/CommandLine.h"

#include "server/ListingTime.h"

#include <algorithm>
#include <cctype>

const char* const UsageText =
    "Usage: registration-server [--listen HOST:PORT] [--db FILE]\n"
    "       registration-server --list [--format text|csv|json] [--since TIME] [--db FILE]\n"
    "Receives customer registrations (POST /Morkel.asp) and stores them in an SQLite database.\n"
    "  --listen HOST:PORT  address to listen on (default 127.0.0.1:8080; port 0 picks a free one)\n"
    "  --db FILE           database file (default registrations.db)\n"
    "  --list              print the stored registrations and exit\n"
    "  --format FORMAT     of the list: text (default, for reading), csv (RFC 4180, a header row)\n"
    "                      or json (one object a line); UTF-8, times in UTC\n"
    "  --since TIME        list only what arrived from TIME on, in ISO 8601: 2026-12-01,\n"
    "                      2026-12-01T08:30 (UTC), 2026-12-01T08:30:00+01:00\n"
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

ListingFormat formatOf(const std::string& name)
{
    if (name == "text")
        return ListingFormat::Text;
    if (name == "csv")
        return ListingFormat::Csv;
    if (name == "json")
        return ListingFormat::Json;
    throw UsageError("--format wants text, csv or json, not \"" + name + "\"");
}

std::string sinceOf(const std::string& time)
{
    if (const auto stored = storedTimeOf(time))
        return *stored;
    throw UsageError("--since wants a time in ISO 8601, such as 2026-12-01 or 2026-12-01T08:30:00Z, not \"" + time +
                     "\"");
}

} // namespace

ServerOptions parseCommandLine(const std::vector<std::string>& arguments)
{
    ServerOptions options;
    std::string listingOnly; // an option that only a listing takes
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
        else if (name == "--format") {
            options.format = formatOf(takeValue());
            listingOnly = name;
        } else if (name == "--since") {
            options.since = sinceOf(takeValue());
            listingOnly = name;
        } else if (name == "--list" && !inlineValue)
            options.action = ServerOptions::Action::List;
        else if ((name == "--help" || name == "-h") && !inlineValue)
            return ServerOptions{.action = ServerOptions::Action::Help};
        else
            throw UsageError("unknown argument \"" + arguments[i] + "\"");
    }
    if (!listingOnly.empty() && options.action != ServerOptions::Action::List)
        throw UsageError(listingOnly + " goes with --list");
    if (options.database.empty())
        throw UsageError("--db needs a file name");
    return options;
}
