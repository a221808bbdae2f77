/*
 * Runs the registration-server program as the tests do and checks it from outside: its command
 * line, its exit codes and exact messages, what it serves over HTTP, and what --list gives back in
 * text, CSV and JSON. Databases are filled through SqliteStore, with received times then set by
 * plain SQL, so listings can be matched byte for byte. Crash and termination tests post with
 * httplib until the child dies or is signalled, then list what it stored. Each test works in a
 * fresh temporary directory, to which relative names such as r.db refer.
 */
#include "registration/Utf8.h"
#include "server/CommandLine.h"
#include "server/http/RegistrationFields.h"
#include "tests/server/ServerProgram.h"
#include "tests/support/core/TemporaryDirectory.h"
#include "tests/support/server/ChildProcess.h"
#include "tests/support/server/RunningServer.h"
#include "tests/support/server/ServerProcess.h"

#include <httplib.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Counts occurrences that do not overlap, since each search resumes just past the previous match:
// "aaa" holds "aa" once.
std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++found;
    return found;
}

TEST(ServerCommand, ReadsItsOptions)
{
    const ServerOptions defaults = parseCommandLine({});
    EXPECT_EQ(defaults.action, ServerOptions::Action::Serve);
    EXPECT_EQ(defaults.host + ':' + std::to_string(defaults.port), "127.0.0.1:8080");
    EXPECT_EQ(defaults.database, "registrations.db");

    // A bracketed IPv6 host is stored without its brackets, and both "--name value" and
    // "--name=value" are read.
    const ServerOptions given = parseCommandLine({"--listen", "[::1]:80", "--db=/tmp/r.db", "--list"});
    EXPECT_EQ(given.action, ServerOptions::Action::List);
    EXPECT_EQ(given.host + ':' + std::to_string(given.port), "::1:80");
    EXPECT_EQ(given.database, "/tmp/r.db");

    // An offset is turned into UTC: 10:00 at +01:00 is 09:00 UTC, hence December 1 plus 9 hours.
    const ServerOptions exported = parseCommandLine({"--since=2026-12-01T10:00+01:00", "--list", "--format", "json"});
    EXPECT_EQ(exported.format, ListingFormat::Json);
    EXPECT_EQ(exported.since, std::chrono::sys_days{std::chrono::December / 1 / 2026} + 9h);

    const ServerOptions delivering = parseCommandLine(
        {"--deliver=mail-registration a@b", "--deliver-timeout", "0.5", "--deliver-retry=90", "--reply", "{email}"});
    EXPECT_EQ(delivering.deliver, "mail-registration a@b");
    // --deliver-timeout takes fractional seconds, 0.5 giving 500 ms, while "1m" for
    // --deliver-retry and "0" or "nan" for the timeout are refused below.
    EXPECT_EQ(delivering.deliverTimeout, 500ms);
    EXPECT_EQ(delivering.deliverRetry, 90s);
    EXPECT_EQ(delivering.reply, "{email}");
    EXPECT_EQ(parseCommandLine({"--deliver=", "--reply="}).deliver, "");
    EXPECT_EQ(parseCommandLine({"--redeliver", "12"}).redeliver, 12);
    // --redeliver takes a positive number or the word "failed", which leaves the number empty.
    EXPECT_EQ(parseCommandLine({"--redeliver=failed"}).redeliver, std::nullopt);
    EXPECT_EQ(parseCommandLine({"--backup", "kopia.db"}).action, ServerOptions::Action::Backup);
    EXPECT_TRUE(parseCommandLine({"--list", "--undelivered"}).undelivered);
    EXPECT_EQ(parseCommandLine({"--list", "--email", "Kund@Exempel.se"}).email, "Kund@Exempel.se");
    const ServerOptions byNumber = parseCommandLine({"--erase", "12"});
    EXPECT_EQ(byNumber.action, ServerOptions::Action::Erase);
    EXPECT_EQ(byNumber.eraseNumber, 12);
    // An argument that is not a whole number is taken as an address, even one starting with
    // digits, so the number stays empty.
    const ServerOptions byAddress = parseCommandLine({"--erase=12@exempel.se"});
    EXPECT_EQ(byAddress.eraseNumber, std::nullopt);
    EXPECT_EQ(byAddress.eraseEmail, "12@exempel.se");
    EXPECT_EQ(parseCommandLine({"--keep", "90"}).keepDays, 90);
    // An empty --keep= leaves keepDays empty, unlike --keep 0, which is refused.
    EXPECT_EQ(parseCommandLine({"--keep="}).keepDays, std::nullopt) << "the service's KEEP unset";
    EXPECT_FALSE(parseCommandLine({}).metrics);
    EXPECT_FALSE(parseCommandLine({"--metrics-listen="}).metrics);
    const ServerOptions metrics = parseCommandLine({"--metrics-listen", "[::1]:9465"});
    EXPECT_TRUE(metrics.metrics);
    EXPECT_EQ(metrics.metricsHost + ':' + std::to_string(metrics.metricsPort), "::1:9465");

    // Each list must throw UsageError: zero, negative, fractional or too large values, options
    // that only go with another one (--undelivered, --email or --since without --list), actions or
    // options that do not go together (--erase or --metrics-listen with --list), a --listen
    // without a host or with a port out of range or not numeric, a flag given a value, and a bare
    // word.
    const std::vector<std::vector<std::string>> wrong = {
        {"--deliver-timeout", "0"},
        {"--deliver-retry", "1m"},
        {"--deliver-timeout", "nan"},
        {"--redeliver", "0"},
        {"--redeliver", "-1"},
        {"--redeliver", "alla"},
        {"--backup="},
        {"--list", "--backup", "kopia.db"},
        {"--list", "--deliver", "true"},
        {"--redeliver", "1", "--reply", "x"},
        {"--undelivered"},
        {"--email", "kund@exempel.se"},
        {"--list", "--email="},
        {"--erase="},
        {"--erase", "0"},
        {"--erase", "1", "--list"},
        {"--erase", "1", "--deliver", "true"},
        {"--keep", "0"},
        {"--keep", "-1"},
        {"--keep", "1.5"},
        {"--keep", "36501"},
        {"--list", "--keep", "30"},
        {"--listen", "8080"},
        {"--listen", ":8080"},
        {"--listen", "localhost:70000"},
        {"--listen", "h:8o"},
        {"--metrics-listen", "9465"},
        {"--list", "--metrics-listen", "127.0.0.1:9465"},
        {"--listen"},
        {"--db="},
        {"--list=yes"},
        {"serve"},
        {"--list", "--format", "xml"},
        {"--list", "--since", "2026-12-01T25:00"},
        {"--since", "2026-12-01"},
    };
    // The first argument labels the failure, so cases that share one, such as the --listen ones,
    // are told apart only by the value shown.
    for (const auto& arguments : wrong)
        EXPECT_THROW(parseCommandLine(arguments), UsageError) << arguments.front();
}

TEST(ServerCommand, SaysClearlyWhenThePortIsTaken)
{
    CurrentTemporaryDirectory dir;
    RunningServer first((dir.path() / "first.db").string());
    // first.host() is the host and port the first server holds, so the second asks for the very
    // same port.
    const auto second = runToEnd(ServerProgram, {"--listen", first.host(), "--db", "second.db"});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(second.err, "registration-server: cannot listen on " + first.host() +
                              ": the port is already in use (is another registration server running?)\n");
}

TEST(ServerCommand, ServesUntilTerminatedAndListsWhatArrived)
{
    CurrentTemporaryDirectory dir;
    // Port 0 lets the system pick a free port; listeningPort reports the one taken, and 0 is
    // treated as a failed start.
    ChildProcess server(ServerProgram, {"--listen", "127.0.0.1:0", "--db", "r.db"});
    const int port = listeningPort(server, "r.db");
    ASSERT_NE(port, 0);

    httplib::Client client("127.0.0.1", port);
    // The byte %C5 must come back as Å and + as a space, while %26 stays a literal & inside Tagare
    // and does not split the field.
    const auto result =
        client.Post("/Morkel.asp", "Tagare=%C5sa+%26+Co&Fax=rad1%0D%0Arad2&Email=kund%40exempel.se", Form);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    server.signal(SIGTERM);
    const auto served = server.wait(10s);
    EXPECT_EQ(served.exitCode, 0);
    // The request log goes to stderr, and its last line holds the client address, method, path and
    // status.
    EXPECT_TRUE(served.err.ends_with(" 127.0.0.1 POST /Morkel.asp 200\n")) << served.err;

    const auto list = runToEnd(ServerProgram, {"--list", "--db", "r.db"});
    EXPECT_EQ(list.exitCode, 0);
    // The listing shows every field in a fixed order, empty ones included, and writes Fax's CR LF
    // as the text \x0D\x0A so that each field stays on one line.
    const std::regex expected("\\[1\\]\nreceived=\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d UTC\n"
                              "Tagare=Åsa & Co\nDate=\nAdr1=\nAdr2=\nPostnr=\nOrt=\nOrgnr=\nTel=\n"
                              "Fax=rad1\\\\x0D\\\\x0Arad2\nKontakt=\nDealer=\nEmail=kund@exempel.se\ndelivery=due\n");
    EXPECT_TRUE(std::regex_match(list.out, expected)) << list.out;
}

TEST(ServerCommand, ExitCodesTellHelpFromMistakes)
{
    CurrentTemporaryDirectory dir;
    const auto help = runToEnd(ServerProgram, {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: registration-server"));

    // Mistakes in usage exit 2 and print the reason followed by the usage text; failures at run
    // time, like a missing database, exit 1.
    const auto listingOnly = runToEnd(ServerProgram, {"--format", "csv"});
    EXPECT_EQ(listingOnly.exitCode, 2);
    EXPECT_TRUE(listingOnly.err.starts_with("registration-server: --format goes with --list\nUsage:"));
    const auto wrongTime = runToEnd(ServerProgram, {"--list", "--since", "igår"});
    EXPECT_EQ(wrongTime.exitCode, 2);
    EXPECT_TRUE(wrongTime.err.starts_with("registration-server: --since wants a time in ISO 8601")) << wrongTime.err;

    const auto unknown = runToEnd(ServerProgram, {"--port", "80"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_TRUE(unknown.err.starts_with("registration-server: unknown argument \"--port\"\nUsage:"));

    const auto missing = runToEnd(ServerProgram, {"--list", "--db", "saknas.db"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.starts_with("registration-server: cannot open saknas.db")) << missing.err;
    // Listing a database must not create the file it was asked to read.
    EXPECT_FALSE(std::filesystem::exists(dir.file("saknas.db")));
}

// The server stops at once, saying why and naming the file, rather than start and fail every registration.
TEST(ServerCommand, RefusesADatabaseItCannotUse)
{
    CurrentTemporaryDirectory dir;
    {
        // The store is destroyed at the closing brace, before the file is copied, so the copy is a
        // finished database.
        SqliteStore made("r.db");
    }
    std::filesystem::create_directory("locked");
    std::filesystem::copy_file("r.db", "locked/r.db");
    // r.db itself becomes read-only, while the copy stays writable in a folder where no new file,
    // and so no journal, can be made.
    chmod("r.db", 0444);
    chmod("locked", 0555);
    dir.write("text.db", std::string(8192, 'x'));
    struct Case {
        std::vector<std::string> arguments;
        std::string err;
    };
    const Case cases[] = {
        {{"--db", "r.db"}, "registration-server: cannot write to r.db: the file is read-only\n"},
        {{"--db", "locked/r.db"},
         "registration-server: cannot write to locked/r.db: its folder is read-only, "
         "and writing needs a journal file beside it\n"},
        {{"--db", "text.db"}, "registration-server: cannot open text.db: file is not a database\n"},
        {{"--list", "--db", "text.db"}, "registration-server: cannot read text.db: file is not a database\n"},
    };
    for (const Case& c : cases) {
        // Port 0 avoids a fixed port; whether --list is given decides between "open" and "read" in
        // the expected message for text.db.
        std::vector<std::string> arguments = {"--listen", "127.0.0.1:0"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const auto ended = runToEnd(ServerProgram, arguments, {.obeyFilePermissions = true});
        EXPECT_EQ(ended.exitCode, 1) << c.err;
        EXPECT_EQ(ended.err, c.err);
    }
    // Gives the folder write permission back so that locked/r.db can be removed afterwards.
    chmod("locked", 0755);
}

// Killed while writing a registration (a file-size limit ends it there, where the log beside the file must
// grow), the server leaves a log that ends in a partial write; the listing passes over it and shows every
// registration answered 200.
TEST(ServerCommand, ListsEveryAnsweredRegistrationAfterACrashInTheMiddleOfAWrite)
{
    CurrentTemporaryDirectory dir;
    // Each registration carries over 3000 bytes, so a limit of 40 KiB is passed long before 100
    // posts, and the child is killed by SIGXFSZ in the middle of a write.
    ChildProcess server(ServerProgram, {"--listen", "127.0.0.1:0", "--db", "r.db"}, {.fileSizeBytes = 40 * 1024});
    const int port = listeningPort(server, "r.db");
    ASSERT_NE(port, 0);

    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(10s);
    int answered = 0;
    for (int i = 1; i <= 100; ++i) {
        const std::string owner = "Tagare=nr" + std::to_string(i) + '+' + std::string(3000, 'x');
        const auto result = client.Post("/Morkel.asp", owner + "&Email=kund%40exempel.se", Form);
        // The loop stops at the first failed post, so answered is the last of an unbroken run of
        // 200s counted from 1.
        if (!result || result->status != 200)
            break;
        answered = i;
    }
    const auto crashed = server.wait(10s);
    ASSERT_EQ(crashed.signal, SIGXFSZ) << crashed.err;
    ASSERT_GT(answered, 0);
    // A non-empty log beside the database shows that the listing really has a partial log to read
    // past, rather than a file that was closed cleanly.
    ASSERT_GT(std::filesystem::file_size("r.db-wal"), 0u);

    const auto list = runToEnd(ServerProgram, {"--list", "--db", "r.db"});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_EQ(count(list.out, "\nTagare=nr"), std::size_t(answered));
    // The trailing space (the + in the form) keeps nr1 from also matching nr10 to nr19, so the
    // last answered registration must appear exactly once.
    EXPECT_EQ(count(list.out, "\nTagare=nr" + std::to_string(answered) + ' '), 1u);
}

// Registrations with the values that break naive exports, stored as they arrive, received at the given times.
void storeArrivals(const std::string& database, const std::vector<std::pair<std::string, std::string>>& arrivals)
{
    // Each registration is added through the store, which returns its number; a second, raw
    // connection to the same file then overwrites its received column with the given text.
    SqliteStore store(database);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
    for (const auto& [received, body] : arrivals) {
        const long long number = store.add(*registrationFields(parseFormBody(body)));
        const std::string stamp =
            "UPDATE registrations SET received = '" + received + "' WHERE number = " + std::to_string(number);
        EXPECT_EQ(sqlite3_exec(db, stamp.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    }
    sqlite3_close(db);
}

// What the vendor takes into other tools: every format, the whole list or from a time on, the values as the
// customer typed them, while the database keeps what arrived.
TEST(ServerCommand, ExportsRegistrationsForOtherTools)
{
    CurrentTemporaryDirectory dir;
    // The first arrival holds Latin-1 bytes, quotes and a comma in Tagare, numeric character
    // references in Ort, and =, & and CR LF in Fax.
    storeArrivals("r.db", {{"2026-12-01 09:59:59", "Tagare=%C5sa+%22AB%22%2C+%E5%E4%F6&Ort=%26%23321%3B%F3d%26%23378%3B"
                                                   "&Fax=a%3Db%26c%0D%0Ad&Email=a%40exempel.se"},
                           {"2026-12-01 10:00:00", "Tagare=Bo&Email=b%40exempel.se"}});
    struct Case {
        std::vector<std::string> arguments;
        std::string out;
    };
    // CSV lines end in CR LF, and a field with a quote, comma or line break is quoted with its
    // quotes doubled, as the expected first row shows.
    const std::string header = "number,received,Tagare,Date,Adr1,Adr2,Postnr,Ort,Orgnr,Tel,Fax,Kontakt,Dealer,Email,"
                               "delivery,delivered,attempts,"
                               "last_error\r\n";
    const std::string first =
        "1,2026-12-01T09:59:59Z,\"Åsa \"\"AB\"\", åäö\",,,,,Łódź,,,\"a=b&c\r\nd\",,,a@exempel.se,due,,0,\r\n";
    const std::string second = "2,2026-12-01T10:00:00Z,Bo,,,,,,,,,,,b@exempel.se,due,,0,\r\n";
    const Case cases[] = {
        {{"--format", "csv"}, header + first + second},
        {{"--format=csv", "--since", "2026-12-01T11:00+01:00"}, header + second},
        {{"--format", "csv", "--since", "2026-12-02"}, header},
        {{"--format", "json", "--since", "2026-12-01T10:00:00Z"},
         "{\"number\":2,\"received\":\"2026-12-01T10:00:00Z\",\"Tagare\":\"Bo\",\"Date\":\"\",\"Adr1\":\"\","
         "\"Adr2\":\"\",\"Postnr\":\"\",\"Ort\":\"\",\"Orgnr\":\"\",\"Tel\":\"\",\"Fax\":\"\",\"Kontakt\":\"\","
         "\"Dealer\":\"\",\"Email\":\"b@exempel.se\",\"delivery\":{\"state\":\"due\",\"attempts\":0,"
         "\"delivered\":null,\"last_error\":\"\"}}\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"--list", "--db", "r.db"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const auto listed = runToEnd(ServerProgram, arguments);
        EXPECT_EQ(listed.exitCode, 0) << listed.err;
        EXPECT_EQ(listed.out, c.out) << c.arguments.front();
    }
    const auto none = runToEnd(ServerProgram, {"--list", "--db", "r.db", "--since", "2026-12-02"});
    // The text listing says on stderr that nothing matched, giving the time in UTC.
    EXPECT_EQ(none.err, "registration-server: no registrations in r.db since 2026-12-02T00:00:00Z\n");
    const auto text = runToEnd(ServerProgram, {"--list", "--db", "r.db", "--since", "2026-12-01"});
    EXPECT_NE(text.out.find("\nOrt=Łódź\n"), std::string::npos) << text.out;
    // Index 5 is Ort; listings show Łódź, while the database keeps the references as they arrived.
    EXPECT_EQ(SqliteStore("r.db").all().front().values[5], "&#321;ód&#378;");
}

// Each record a line of hexadecimal UTF-8, one word a field, of the twelve fields as a strict parser reads
// them back: Python's csv module (strict) or json (strict, one object a line), so that a value whose control
// character breaks the record, or is no JSON, shows.
const char* const ReadBackCsv = R"(import csv, sys
with open(sys.argv[1], encoding="utf-8", newline="") as listing:
    for record in list(csv.reader(listing, strict=True))[1:]:
        print(" ".join(value.encode().hex() for value in record[2:14]))
)";
// The listing is split on \n alone, and the empty piece after the last newline is dropped; under
// strict=True, json.loads fails on a raw control character in a string.
const char* const ReadBackJson = R"(import json, sys
fields = ("Tagare", "Date", "Adr1", "Adr2", "Postnr", "Ort", "Orgnr", "Tel", "Fax", "Kontakt", "Dealer", "Email")
with open(sys.argv[1], "rb") as listing:
    for line in listing.read().split(b"\n")[:-1]:
        record = json.loads(line.decode("utf-8"), strict=True)
        print(" ".join(record[field].encode().hex() for field in fields))
)";

// Two lower-case digits a byte, high half first, matching Python's hex(); the cast makes bytes
// above 0x7F give an index from 0 to 15, so 0xC5 gives "c5".
std::string hexOf(std::string_view bytes)
{
    constexpr const char* Digits = "0123456789abcdef";
    std::string hex;
    for (const char c : bytes)
        hex += {Digits[static_cast<unsigned char>(c) >> 4], Digits[c & 0xF]};
    return hex;
}

// Every control character, C0, DEL and C1, alone between letters in every field, so that none hides behind
// another that makes its value quoted: CSV and JSON give each back exactly.
TEST(ServerCommand, StrictParsersReadEveryControlCharacterBackFromCsvAndJson)
{
    CurrentTemporaryDirectory dir;
    std::vector<std::pair<std::string, std::string>> arrivals;
    std::string expected;
    // Builds a body that sets every field to a, the character, b, and the line the read-back
    // script should print for it, one hex word a field in RegistrationFieldNames order.
    const auto arrive = [&](const std::string& typed, const std::string& shown) {
        std::string body, line;
        for (const std::string_view name : RegistrationFieldNames) {
            body += std::string(body.empty() ? "" : "&") + std::string(name) + "=a" + typed + 'b';
            line += (line.empty() ? "" : " ") + hexOf("a" + shown + 'b');
        }
        arrivals.emplace_back("2026-12-01 10:00:00", body);
        expected += line + '\n';
    };
    // Each C0 byte is percent-encoded from its hex, for example 0x0A as %0a, and must come back as
    // that byte itself.
    for (char c = 0; c <= 0x1F; ++c)
        arrive('%' + hexOf({&c, 1}), {c});
    arrive("%7F", "\x7F");
    // The C1 code points are sent as numeric references and must come back in UTF-8: 0x85 is sent
    // as &#133; and read back as the bytes C2 85.
    for (char32_t c = 0x80; c <= 0x9F; ++c) {
        std::string shown;
        appendUtf8(shown, c);
        arrive("%26%23" + std::to_string(c) + "%3B", shown); // "&#N;", as the program sends it
    }
    storeArrivals("r.db", arrivals);

    // Both formats must yield the same expected lines; SCOPED_TRACE labels each failure with its
    // format.
    for (const auto& [format, readBack] : {std::pair{"csv", ReadBackCsv}, std::pair{"json", ReadBackJson}}) {
        SCOPED_TRACE(format);
        const auto listed = runToEnd(ServerProgram, {"--list", "--format", format, "--db", "r.db"});
        ASSERT_EQ(listed.exitCode, 0) << listed.err;
        dir.write("listing", listed.out);
        // Exit 0 means that the strict parser accepted the whole listing.
        const auto read = runToEnd("/usr/bin/python3", {"-c", readBack, "listing"});
        EXPECT_EQ(read.exitCode, 0) << read.err;
        EXPECT_EQ(read.out, expected);
    }
}

// SIGTERM while clients keep sending: the server stops and exits 0, and every registration it answered 200
// is in the database.
TEST(ServerCommand, LosesNoAnsweredRegistrationWhenTerminated)
{
    CurrentTemporaryDirectory dir;
    // Its clients keep sending until the stop, past the rate one address may send at.
    ChildProcess server(ServerProgram, {"--listen", "127.0.0.1:0", "--db", "r.db", "--client-rate", "0"});
    const int port = listeningPort(server, "r.db");
    ASSERT_NE(port, 0);

    constexpr int Clients = 4;
    // Forty answers before the signal make the stop land while all four clients are sending.
    constexpr int AnsweredBeforeTheStop = 40;
    std::mutex answeredMutex;
    std::set<std::string> answered;
    std::atomic<int> count{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < Clients; ++c)
        clients.emplace_back([&, c] {
            httplib::Client client("127.0.0.1", port);
            client.set_read_timeout(30s);
            // Each owner is unique (k, client, n, post), and a client posts until a post fails,
            // which happens once the server has stopped.
            for (int i = 0;; ++i) {
                const std::string owner = "k" + std::to_string(c) + "n" + std::to_string(i);
                const auto result = client.Post("/Morkel.asp", "Tagare=" + owner + "&Email=kund%40exempel.se", Form);
                if (!result || result->status != 200)
                    return;
                // The lock guards the set; count is atomic because the main thread reads it
                // without the lock.
                const std::lock_guard lock(answeredMutex);
                answered.insert(owner);
                ++count;
            }
        });
    // After 60 s the signal is sent anyway, and the ASSERT_GE below reports too few answers.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (count < AnsweredBeforeTheStop && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    server.signal(SIGTERM);
    // The server is waited for before the clients are joined, since the clients only end once
    // their posts fail.
    const auto stopped = server.wait(30s);
    for (std::thread& client : clients)
        client.join();
    EXPECT_EQ(stopped.exitCode, 0) << stopped.err;
    ASSERT_GE(answered.size(), std::size_t(AnsweredBeforeTheStop));

    std::set<std::string> stored;
    for (const ReceivedRegistration& r : SqliteStore("r.db", RegistrationStore::Purpose::Listing).all())
        stored.insert(r.values.front());
    // Only answered registrations are required; stored ones that were never answered 200 are not
    // checked.
    for (const std::string& owner : answered)
        EXPECT_TRUE(stored.contains(owner)) << owner << " was answered 200 but is not stored";
}

// The server stands on the standard-library core: no Qt library is loaded with it.
TEST(ServerCommand, LinksNoQt)
{
    // ldd lists the shared libraries the program loads; libsqlite3 must be among them, so the
    // listing shows something, and nothing named libQt.
    const auto libraries = runToEnd("/usr/bin/ldd", {ServerProgram});
    ASSERT_EQ(libraries.exitCode, 0) << libraries.err;
    EXPECT_NE(libraries.out.find("libsqlite3"), std::string::npos) << libraries.out;
    EXPECT_EQ(libraries.out.find("libQt"), std::string::npos) << libraries.out;
}

} // namespace
