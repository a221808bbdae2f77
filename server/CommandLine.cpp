#include "server/CommandLine.h"

#include "server/listing/ListingTime.h"

#include <algorithm>
#include <cctype>

const char* const UsageText =
    "Usage: registration-server [--listen HOST:PORT] [--db DATABASE] [--reply TEXT] [--deliver COMMAND]\n"
    "                           [--deliver-timeout SECONDS] [--deliver-retry SECONDS]\n"
    "       registration-server --list [--format text|csv|json] [--since TIME] [--undelivered] [--db DATABASE]\n"
    "       registration-server --redeliver NUMBER|failed [--db DATABASE]\n"
    "       registration-server --backup FILE [--db DATABASE]\n"
    "Receives customer registrations (POST /Morkel.asp), stores them in an SQLite or PostgreSQL database and hands\n"
    "each on to the vendor's delivery command.\n"
    "  --listen HOST:PORT  address to listen on (default 127.0.0.1:8080; port 0 picks a free one)\n"
    "  --db DATABASE       an SQLite file (default registrations.db), or a PostgreSQL database by\n"
    "                      libpq's connection string, postgresql://... or \"key=value ...\"\n"
    "  --reply TEXT        the reply to a stored registration; {email} stands for the customer's\n"
    "                      address (default \"Tack! Licensnyckeln skickas till {email}.\")\n"
    "  --deliver COMMAND   run COMMAND with /bin/sh for each registration stored: the registration\n"
    "                      as one JSON object on standard input, its number in REGISTRATION_NUMBER;\n"
    "                      exit 0 delivers it, exit 75 or a signal tries again later, others fail it\n"
    "  --deliver-timeout SECONDS  stop a delivery command after this long (default 120)\n"
    "  --deliver-retry SECONDS    first wait before trying a delivery again, doubling up to 60 times\n"
    "                      as long; given up after 5 days (default 60)\n"
    "  --list              print the stored registrations and their deliveries, and exit\n"
    "  --format FORMAT     of the list: text (default, for reading), csv (RFC 4180, a header row)\n"
    "                      or json (one object a line); UTF-8, times in UTC\n"
    "  --since TIME        list only what arrived from TIME on, in ISO 8601: 2026-12-01,\n"
    "                      2026-12-01T08:30 (UTC), 2026-12-01T08:30:00+01:00\n"
    "  --undelivered       list only registrations still due for delivery or failed\n"
    "  --redeliver NUMBER  deliver that registration again; \"failed\" for every failed one\n"
    "  --backup FILE       write a consistent copy of the database to FILE, also while a server runs\n"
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

std::chrono::milliseconds secondsOf(const std::string& name, const std::string& text)
{
    std::size_t end = 0;
    double seconds = 0;
    try {
        seconds = std::stod(text, &end);
    } catch (const std::exception&) {
        end = 0;
    }
    if (end == 0 || end != text.size() || !(seconds > 0 && seconds <= 86400))
        throw UsageError(name + " wants a number of seconds, such as 60 or 0.5, not \"" + text + "\"");
    return std::chrono::milliseconds(std::max<long long>(1, static_cast<long long>(seconds * 1000)));
}

std::optional<long long> redeliveryOf(const std::string& text)
{
    if (text == "failed")
        return std::nullopt;
    const bool digits = !text.empty() && text.size() <= 18 &&
                        std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
    if (!digits || std::stoll(text) == 0)
        throw UsageError("--redeliver wants a registration's number or \"failed\", not \"" + text + "\"");
    return std::stoll(text);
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
    std::string servingOnly; // an option that only a server takes
    int actions = 0;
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
        const auto action = [&](ServerOptions::Action a) {
            options.action = a;
            ++actions;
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
        } else if (name == "--undelivered" && !inlineValue) {
            options.undelivered = true;
            listingOnly = name;
        } else if (name == "--deliver") {
            options.deliver = takeValue();
            servingOnly = name;
        } else if (name == "--deliver-timeout") {
            options.deliverTimeout = secondsOf(name, takeValue());
            servingOnly = name;
        } else if (name == "--deliver-retry") {
            options.deliverRetry = secondsOf(name, takeValue());
            servingOnly = name;
        } else if (name == "--reply") {
            options.reply = takeValue();
            servingOnly = name;
        } else if (name == "--list" && !inlineValue)
            action(ServerOptions::Action::List);
        else if (name == "--redeliver") {
            options.redeliver = redeliveryOf(takeValue());
            action(ServerOptions::Action::Redeliver);
        } else if (name == "--backup") {
            options.backupFile = takeValue();
            if (options.backupFile.empty())
                throw UsageError("--backup needs a file name");
            action(ServerOptions::Action::Backup);
        } else if ((name == "--help" || name == "-h") && !inlineValue)
            return ServerOptions{.action = ServerOptions::Action::Help};
        else
            throw UsageError("unknown argument \"" + arguments[i] + "\"");
    }
    if (actions > 1)
        throw UsageError("--list, --redeliver and --backup go one at a time");
    if (!listingOnly.empty() && options.action != ServerOptions::Action::List)
        throw UsageError(listingOnly + " goes with --list");
    if (!servingOnly.empty() && options.action != ServerOptions::Action::Serve)
        throw UsageError(servingOnly + " goes with serving, not with a listing, --redeliver or --backup");
    if (options.database.empty())
        throw UsageError("--db needs a file name");
    return options;
}
