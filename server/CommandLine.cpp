/*
 * Turns the program's arguments into a ServerOptions. One table, Options, gives each option its
 * name, the label of its value, where it may stand, its help and a setter. The parser and the
 * usage text both read that table. parseCommandLine finds each argument in the table and takes its
 * value after '=' or from the next argument. It then calls the setter, whose helper checks the
 * value and throws UsageError with a message naming the option. During the loop it remembers
 * listing-only and serving-only options and counts actions. Only after the loop does it check that
 * they fit the chosen action.
 */
#include "server/CommandLine.h"

#include "server/listing/ListingTime.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <stdexcept>
#include <tuple>
#include <utility>

namespace {

// HOST:PORT, the host of an IPv6 address in brackets.
std::pair<std::string, int> hostAndPort(const std::string& option, const std::string& address)
{
    // The last colon splits, so a bracketed IPv6 address keeps its own colons: "[::1]:8080" gives
    // host "[::1]" and port "8080". Without any colon, host and port are both empty and the check
    // below throws.
    const std::size_t colon = address.rfind(':');
    const std::string port = colon == std::string::npos ? "" : address.substr(colon + 1);
    std::string host = colon == std::string::npos ? "" : address.substr(0, colon);
    // Brackets are stripped only when something stands between them, so "[::1]" becomes "::1".
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    // At most five digits keeps stoi from overflowing, and the check below then rejects 65536 to
    // 99999. Port 0 passes.
    const bool digits = !port.empty() && port.size() <= 5 &&
                        std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); });
    if (host.empty() || !digits || std::stoi(port) > 65535)
        throw UsageError(option + " wants HOST:PORT, such as 127.0.0.1:8080, not \"" + address + "\"");
    return {host, std::stoi(port)};
}

// Exact, case-sensitive names: "CSV" is refused.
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

// Takes a positive decimal number of seconds, at most one day, and returns it in milliseconds.
std::chrono::milliseconds secondsOf(const std::string& name, const std::string& text)
{
    std::size_t end = 0;
    double seconds = 0;
    try {
        // stod puts the number of characters it read in end. It throws on text that is not a
        // number or is out of range.
        seconds = std::stod(text, &end);
    } catch (const std::exception&) {
        // A failed parse is treated like one that read nothing, so both fall to the same
        // UsageError.
        end = 0;
    }
    // end must cover the whole text, so "60s" or "60 " is refused. The negated range test also
    // refuses NaN, because every comparison with NaN is false.
    if (end == 0 || end != text.size() || !(seconds > 0 && seconds <= 86400))
        throw UsageError(name + " wants a number of seconds, such as 60 or 0.5, not \"" + text + "\"");
    // Truncates to whole milliseconds but never to 0. For example, 0.5 gives 500 ms, and 0.0001
    // gives 1 ms.
    return std::chrono::milliseconds(std::max<long long>(1, static_cast<long long>(seconds * 1000)));
}

// A whole number from 0 to `most`; 0 turns a limit off, and an empty value (a setting left empty) is `otherwise`.
std::size_t countOf(const std::string& name, const std::string& text, std::size_t most, std::size_t otherwise)
{
    // The setters pass the ClientLimits default here, so an empty value restores the default
    // rather than failing.
    if (text.empty())
        return otherwise;
    // Nine digits at most keeps stoull and the comparison with most far from overflow. For
    // example, with most 1000000, "1000001" is refused and "0" passes.
    const bool digits = !text.empty() && text.size() <= 9 &&
                        std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
    if (!digits || std::stoull(text) > most)
        throw UsageError(name + " wants a whole number from 0 to " + std::to_string(most) + " (0: no limit), not \"" +
                         text + "\"");
    return std::size_t(std::stoull(text));
}

// One or more, separated by commas; none for an empty value.
void addTrustedProxies(const std::string& networks, ServerOptions& options)
{
    try {
        for (std::size_t at = 0; at < networks.size();) {
            const std::size_t comma = std::min(networks.find(',', at), networks.size());
            options.clients.trustedProxies.add(networks.substr(at, comma - at));
            at = comma + 1;
        }
    } catch (const std::invalid_argument& e) {
        throw UsageError(std::string("--trusted-proxy wants ADDRESS or ADDRESS/PREFIX, such as 127.0.0.1 or "
                                     "10.0.0.0/8: ") +
                         e.what());
    }
}

// A registration's number, at most 18 digits and not 0; nothing for anything else.
std::optional<long long> numberOf(const std::string& text)
{
    // Eighteen digits always fit in a long long, so stoll cannot overflow. Leading zeros are
    // accepted: "007" gives 7.
    const bool digits = !text.empty() && text.size() <= 18 &&
                        std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
    if (!digits || std::stoll(text) == 0)
        return std::nullopt;
    return std::stoll(text);
}

// "failed" gives nothing, which asks for every failed registration. Otherwise the text must be a
// number as numberOf takes it.
std::optional<long long> redeliveryOf(const std::string& text)
{
    if (text == "failed")
        return std::nullopt;
    if (const auto number = numberOf(text))
        return number;
    throw UsageError("--redeliver wants a registration's number or \"failed\", not \"" + text + "\"");
}

// All digits make the text a number; any other character makes it an e-mail address. So "0" or a
// nineteen-digit text is refused rather than taken as an address.
void setErasure(ServerOptions& options, const std::string& text)
{
    if (text.empty())
        throw UsageError("--erase wants a registration's number or an e-mail address, not an empty text");
    if (std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); })) {
        options.eraseNumber = numberOf(text);
        if (!options.eraseNumber)
            throw UsageError("--erase wants a registration's number or an e-mail address, not \"" + text + "\"");
    } else
        options.eraseEmail = text;
    options.action = ServerOptions::Action::Erase;
}

// Only an empty text is refused. The address is otherwise kept exactly as given.
std::string emailOf(const std::string& text)
{
    if (text.empty())
        throw UsageError("--email wants the address as the registration holds it, not an empty text");
    return text;
}

// Empty, as the service passes an unset KEEP, keeps everything.
std::optional<int> keepDaysOf(const std::string& text)
{
    // numberOf already refuses 0 and anything not digits, and the upper bound caps the value at
    // 36500 days. That bound also keeps the int conversion below in range.
    if (text.empty())
        return std::nullopt;
    const auto days = numberOf(text);
    if (!days || *days > 36500)
        throw UsageError("--keep wants a number of days from 1 to 36500, such as 90, not \"" + text + "\"");
    return int(*days);
}

// timeOfIso8601 gives nothing for a text it cannot read, and that becomes the UsageError.
StoreTime sinceOf(const std::string& time)
{
    if (const auto since = timeOfIso8601(time))
        return *since;
    throw UsageError("--since wants a time in ISO 8601, such as 2026-12-01 or 2026-12-01T08:30:00Z, not \"" + time +
                     "\"");
}

// Where an option may stand: anywhere, only when serving, only with --list, or as the action itself.
enum class Mode { Any, Serving, Listing, Action };

// One row of the option table. The parser and the usage text both read these rows.
struct Option {
    // Matched exactly against an argument, or against the part before '=' for an argument starting
    // with "--".
    const char* name;
    const char* value; // what its value is called in the usage text; nullptr for an option without a value
    // Checked by parseCommandLine only after every argument has been read.
    Mode mode;
    const char* help; // its lines in the usage text, each after the first indented as the first
    // Runs once for each occurrence, in argument order, with the value "" for an option that takes
    // none. A later occurrence overwrites an earlier one, except --trusted-proxy, which adds.
    std::function<void(ServerOptions&, const std::string& value)> set;
};

// The order here is the order of the help lines. optionNamed takes the first row with the name.
const Option Options[] = {
    {"--listen", "HOST:PORT", Mode::Any, "address to listen on (default 127.0.0.1:8080; port 0 picks a free one)",
     [](ServerOptions& o, const std::string& v) { std::tie(o.host, o.port) = hostAndPort("--listen", v); }},
    {"--db", "DATABASE", Mode::Any,
     "an SQLite file (default registrations.db), or a PostgreSQL database by\n"
     "libpq's connection string, postgresql://... or \"key=value ...\"",
     [](ServerOptions& o, const std::string& v) { o.database = v; }},
    {"--reply", "TEXT", Mode::Serving,
     "the reply to a stored registration; {email} stands for the customer's\n"
     "address (default \"Tack! Licensnyckeln skickas till {email}.\")",
     [](ServerOptions& o, const std::string& v) { o.reply = v; }},
    {"--deliver", "COMMAND", Mode::Serving,
     "run COMMAND with /bin/sh for each registration stored: the registration\n"
     "as one JSON object on standard input, its number in REGISTRATION_NUMBER;\n"
     "exit 0 delivers it, exit 75 or a signal (also the shell's exit 128+N)\n"
     "tries again later, others fail it",
     [](ServerOptions& o, const std::string& v) { o.deliver = v; }},
    {"--deliver-timeout", "SECONDS", Mode::Serving, "stop a delivery command after this long (default 120)",
     [](ServerOptions& o, const std::string& v) { o.deliverTimeout = secondsOf("--deliver-timeout", v); }},
    {"--deliver-retry", "SECONDS", Mode::Serving,
     "first wait before trying a delivery again, doubling up to 60 times\n"
     "as long; given up after 5 days (default 60)",
     [](ServerOptions& o, const std::string& v) { o.deliverRetry = secondsOf("--deliver-retry", v); }},
    {"--client-connections", "N", Mode::Serving,
     "open connections a client may hold, an IPv4 address or an IPv6 /64;\n"
     "one more is closed at once (default 32; 0: no limit)",
     [](ServerOptions& o, const std::string& v) {
         // An empty value gives back the ClientLimits default, and 0 turns the limit off.
         o.clients.connectionsPerClient =
             countOf("--client-connections", v, 1000000, ClientLimits{}.connectionsPerClient);
     }},
    {"--client-rate", "N", Mode::Serving,
     "registrations a minute a client may send after its burst; more are\n"
     "answered 429 with Retry-After (default 10; 0: no limit)",
     [](ServerOptions& o, const std::string& v) {
         // countOf works in whole numbers, so the default passes through size_t and the result is
         // stored as a double.
         o.clients.registrationsPerMinute =
             double(countOf("--client-rate", v, 1000000, std::size_t(ClientLimits{}.registrationsPerMinute)));
     }},
    {"--client-burst", "N", Mode::Serving,
     "registrations a client may send at once before its rate counts (default 40)",
     [](ServerOptions& o, const std::string& v) {
         // Raised to at least 1, so a burst of 0 becomes 1 rather than no limit.
         o.clients.registrationBurst =
             std::max<std::size_t>(1, countOf("--client-burst", v, 1000000, ClientLimits{}.registrationBurst));
     }},
    {"--body-budget", "MIB", Mode::Serving,
     "memory for all request bodies in flight together, a client at most a\n"
     "quarter; a body waits for room up to 10 s, then is answered 503 with\n"
     "Retry-After (default 32; 0: no limit)",
     [](ServerOptions& o, const std::string& v) {
         // Given in MiB, at most 1048576, and stored in bytes. For example, 32 gives 33554432
         // bytes, and 0 stays 0.
         o.clients.bodyBudgetBytes =
             countOf("--body-budget", v, 1024 * 1024, ClientLimits{}.bodyBudgetBytes / (1024 * 1024)) * 1024 * 1024;
     }},
    {"--spare-descriptors", "N", Mode::Serving,
     "when connections come this near the limit of open files, a client\n"
     "holding few takes the place of the oldest connection of the client\n"
     "holding the most (default 64; 0: never)",
     [](ServerOptions& o, const std::string& v) {
         // The same checks as the other counts, up to 1000000.
         o.clients.spareDescriptors = countOf("--spare-descriptors", v, 1000000, ClientLimits{}.spareDescriptors);
     }},
    {"--trusted-proxy", "ADDRESS[/PREFIX]", Mode::Serving,
     "a reverse proxy whose X-Forwarded-For names the client, for the\n"
     "limits and the log; its own connections are not limited (repeatable,\n"
     "or several separated by commas)",
     [](ServerOptions& o, const std::string& v) { addTrustedProxies(v, o); }},
    {"--metrics-listen", "HOST:PORT", Mode::Serving,
     "serve the metrics in Prometheus' text format at /metrics on this\n"
     "address, apart from the registrations (default none: no metrics)",
     [](ServerOptions& o, const std::string& v) {
         // An empty value turns metrics off rather than reaching hostAndPort's error.
         o.metrics = !v.empty();
         if (o.metrics)
             std::tie(o.metricsHost, o.metricsPort) = hostAndPort("--metrics-listen", v);
     }},
    {"--keep", "DAYS", Mode::Serving,
     "erase each registration DAYS after it was delivered or failed, looking\n"
     "once an hour (default: keep every registration)",
     [](ServerOptions& o, const std::string& v) { o.keepDays = keepDaysOf(v); }},
    {"--list", nullptr, Mode::Action, "print the stored registrations and their deliveries, and exit",
     [](ServerOptions& o, const std::string&) { o.action = ServerOptions::Action::List; }},
    {"--format", "FORMAT", Mode::Listing,
     "of the list: text (default, for reading), csv (RFC 4180, a header row)\n"
     "or json (one object a line); UTF-8, times in UTC",
     [](ServerOptions& o, const std::string& v) { o.format = formatOf(v); }},
    {"--since", "TIME", Mode::Listing,
     "list only what arrived from TIME on, in ISO 8601: 2026-12-01,\n"
     "2026-12-01T08:30 (UTC), 2026-12-01T08:30:00+01:00",
     [](ServerOptions& o, const std::string& v) { o.since = sinceOf(v); }},
    {"--undelivered", nullptr, Mode::Listing, "list only registrations still due for delivery or failed",
     [](ServerOptions& o, const std::string&) { o.undelivered = true; }},
    {"--email", "ADDRESS", Mode::Listing,
     "list only the registrations of this e-mail address, as stored (its\n"
     "domain in any case): what is kept of one person",
     [](ServerOptions& o, const std::string& v) { o.email = emailOf(v); }},
    {"--redeliver", "NUMBER", Mode::Action, "deliver that registration again; \"failed\" for every failed one",
     [](ServerOptions& o, const std::string& v) {
         // The number, or nothing for "failed", is set before the action. The parser counts the
         // action itself.
         o.redeliver = redeliveryOf(v);
         o.action = ServerOptions::Action::Redeliver;
     }},
    {"--backup", "FILE", Mode::Action, "write a consistent copy of the database to FILE, also while a server runs",
     [](ServerOptions& o, const std::string& v) {
         // Any non-empty name is taken as it stands.
         if (v.empty())
             throw UsageError("--backup needs a file name");
         o.backupFile = v;
         o.action = ServerOptions::Action::Backup;
     }},
    {"--erase", "NUMBER|ADDRESS", Mode::Action,
     "erase that registration, or every one of that e-mail address, with its\n"
     "delivery, also while a server runs; never delivered afterwards",
     [](ServerOptions& o, const std::string& v) { setErasure(o, v); }},
    {"--help", nullptr, Mode::Action, "show this text and exit",
     [](ServerOptions& o, const std::string&) { o.action = ServerOptions::Action::Help; }},
};

// "-h" is the only short name. Any other unknown name gives nullptr, which the parser reports.
const Option* optionNamed(const std::string& name)
{
    const std::string full = name == "-h" ? "--help" : name;
    const auto found =
        std::find_if(std::begin(Options), std::end(Options), [&full](const Option& o) { return full == o.name; });
    return found == std::end(Options) ? nullptr : found;
}

// Two spaces, the name, and the value label when there is one, such as "  --listen HOST:PORT".
std::string optionText(const Option& option)
{
    return std::string("  ") + option.name + (option.value ? std::string(" ") + option.value : "");
}

// "  --name VALUE" and its help from the 23rd column; an option too long for that has its help on the next
// line, so that every line of help starts in the same column.
std::string usageOf(const Option& option)
{
    // Counted from 0, so help starts in the 23rd column.
    constexpr std::size_t HelpColumn = 22;
    std::string line = optionText(option);
    // Keeps at least two spaces before the help. "  --listen HOST:PORT" is 20 characters, and 20 +
    // 2 is not above 22, so it is padded to 22. "  --client-connections N" is 24 characters, so
    // its help moves to the next line.
    if (line.size() + 2 > HelpColumn)
        line += '\n' + std::string(HelpColumn, ' ');
    else
        line.resize(HelpColumn, ' ');
    // Each newline in the help is followed by 22 spaces, so continuation lines line up under the
    // first.
    for (const char c : std::string_view(option.help))
        line += c == '\n' ? '\n' + std::string(HelpColumn, ' ') : std::string(1, c);
    return line + '\n';
}

// A fixed synopsis of the five forms of the command, then one entry per table row.
std::string makeUsageText()
{
    std::string text =
        "Usage: registration-server [--listen HOST:PORT] [--db DATABASE] [--reply TEXT] [--deliver COMMAND]\n"
        "                           [--deliver-timeout SECONDS] [--deliver-retry SECONDS] [--keep DAYS]\n"
        "                           [--client-connections N] [--client-rate N] [--client-burst N]\n"
        "                           [--body-budget MIB] [--spare-descriptors N] [--trusted-proxy ADDRESS[/PREFIX]]...\n"
        "                           [--metrics-listen HOST:PORT]\n"
        "       registration-server --list [--format text|csv|json] [--since TIME] [--undelivered]\n"
        "                           [--email ADDRESS] [--db DATABASE]\n"
        "       registration-server --redeliver NUMBER|failed [--db DATABASE]\n"
        "       registration-server --erase NUMBER|ADDRESS [--db DATABASE]\n"
        "       registration-server --backup FILE [--db DATABASE]\n"
        "Receives customer registrations (POST /Morkel.asp), stores them in an SQLite or PostgreSQL database and "
        "hands\n"
        "each on to the vendor's delivery command.\n";
    for (const Option& option : Options)
        text += usageOf(option);
    return text;
}

} // namespace

// Built once, when the program starts, from the same table the parser reads.
const std::string UsageText = makeUsageText();

// Throws UsageError on the first bad argument, or on a combination that does not fit. Nothing is
// returned half-checked.
ServerOptions parseCommandLine(const std::vector<std::string>& arguments)
{
    ServerOptions options;
    std::string listingOnly; // an option that only a listing takes
    std::string servingOnly; // an option that only a server takes
    // Each occurrence of an action option counts, so "--list --list" is refused too.
    int actions = 0;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::string value;
        const std::size_t equals = name.find('=');
        // Only an argument starting with "--" can carry its value after '='. "--format=csv" gives
        // name "--format" and value "csv", and the value may itself hold '=' characters.
        const bool inlineValue = name.starts_with("--") && equals != std::string::npos;
        if (inlineValue) {
            value = name.substr(equals + 1);
            name.resize(equals);
        }
        const Option* option = optionNamed(name);
        // An option without a value cannot take one inline, so "--list=yes" is reported as
        // unknown.
        if (!option || (inlineValue && !option->value))
            throw UsageError("unknown argument \"" + arguments[i] + "\"");
        // The next argument is taken whatever it is: "--reply --list" sets the reply to "--list".
        if (option->value && !inlineValue) {
            if (i + 1 >= arguments.size())
                throw UsageError(name + " needs a value");
            value = arguments[++i];
        }
        option->set(options, value);
        // Help returns before the combination checks, so later arguments are not read. An earlier
        // bad argument still throws first.
        if (options.action == ServerOptions::Action::Help)
            return options;
        // The last listing-only and serving-only names are kept, so the error names one the user
        // typed.
        if (option->mode == Mode::Listing)
            listingOnly = name;
        else if (option->mode == Mode::Serving)
            servingOnly = name;
        else if (option->mode == Mode::Action)
            ++actions;
    }
    // --help never gets here, since it returns at once.
    if (actions > 1)
        throw UsageError("--list, --redeliver, --erase and --backup go one at a time");
    // A listing-only option needs --list as the one action.
    if (!listingOnly.empty() && options.action != ServerOptions::Action::List)
        throw UsageError(listingOnly + " goes with --list");
    // Serve is the default action, so any action option excludes serving-only options.
    if (!servingOnly.empty() && options.action != ServerOptions::Action::Serve)
        throw UsageError(servingOnly + " goes with serving, not with a listing, --redeliver, --erase or --backup");
    // Checked last, after every option, so "--db ''" is refused whatever the action.
    if (options.database.empty())
        throw UsageError("--db needs a file name");
    return options;
}
