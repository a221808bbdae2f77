#include "ChildProcess.h"
#include "RunningServer.h"
#include "server/CommandLine.h"
#include "support/TemporaryDirectory.h"

#include <httplib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <csignal>
#include <regex>

using namespace std::chrono_literals;

namespace {

const std::string Program = REGISTRATION_SERVER_PROGRAM;
const std::string Form = "application/x-www-form-urlencoded";

std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++found;
    return found;
}

// The port the server says it listens on, from its first line; 0 when that line does not come.
int listeningPort(ChildProcess& server, const std::string& database)
{
    const auto line = server.errorLine(10s);
    std::smatch port;
    const std::regex started("registration-server: listening on http://127\\.0\\.0\\.1:(\\d+)/Morkel\\.asp, storing in " +
                             database);
    return line && std::regex_match(*line, port, started) ? std::stoi(port[1]) : 0;
}

TEST(ServerCommand, ReadsItsOptions)
{
    const ServerOptions defaults = parseCommandLine({});
    EXPECT_EQ(defaults.action, ServerOptions::Action::Serve);
    EXPECT_EQ(defaults.host + ':' + std::to_string(defaults.port), "127.0.0.1:8080");
    EXPECT_EQ(defaults.database, "registrations.db");

    const ServerOptions given = parseCommandLine({"--listen", "[::1]:80", "--db=/tmp/r.db", "--list"});
    EXPECT_EQ(given.action, ServerOptions::Action::List);
    EXPECT_EQ(given.host + ':' + std::to_string(given.port), "::1:80");
    EXPECT_EQ(given.database, "/tmp/r.db");

    const std::vector<std::vector<std::string>> wrong = {
        {"--listen", "8080"}, {"--listen", ":8080"}, {"--listen", "localhost:70000"}, {"--listen", "h:8o"},
        {"--listen"},         {"--db="},             {"--list=yes"},                  {"serve"},
    };
    for (const auto& arguments : wrong)
        EXPECT_THROW(parseCommandLine(arguments), UsageError) << arguments.front();
}

TEST(ServerCommand, SaysClearlyWhenThePortIsTaken)
{
    CurrentTemporaryDirectory dir;
    RunningServer first((dir.path() / "first.db").string());
    const auto second = runToEnd(Program, {"--listen", first.host(), "--db", "second.db"});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(second.err, "registration-server: cannot listen on " + first.host() +
                              ": the port is already in use (is another registration server running?)\n");
}

TEST(ServerCommand, ServesUntilTerminatedAndListsWhatArrived)
{
    CurrentTemporaryDirectory dir;
    ChildProcess server(Program, {"--listen", "127.0.0.1:0", "--db", "r.db"});
    const int port = listeningPort(server, "r.db");
    ASSERT_NE(port, 0);

    httplib::Client client("127.0.0.1", port);
    const auto result = client.Post("/Morkel.asp", "Tagare=%C5sa+%26+Co&Fax=rad1%0D%0Arad2&Email=kund%40exempel.se", Form);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    server.signal(SIGTERM);
    const auto served = server.wait(10s);
    EXPECT_EQ(served.exitCode, 0);
    EXPECT_TRUE(served.err.ends_with(" 127.0.0.1 POST /Morkel.asp 200\n")) << served.err;

    const auto list = runToEnd(Program, {"--list", "--db", "r.db"});
    EXPECT_EQ(list.exitCode, 0);
    const std::regex expected("\\[1\\]\nreceived=\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d UTC\n"
                              "Tagare=Åsa & Co\nDate=\nAdr1=\nAdr2=\nPostnr=\nOrt=\nOrgnr=\nTel=\n"
                              "Fax=rad1\\\\x0D\\\\x0Arad2\nKontakt=\nDealer=\nEmail=kund@exempel.se\n");
    EXPECT_TRUE(std::regex_match(list.out, expected)) << list.out;
}

TEST(ServerCommand, ExitCodesTellHelpFromMistakes)
{
    CurrentTemporaryDirectory dir;
    const auto help = runToEnd(Program, {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: registration-server"));

    const auto unknown = runToEnd(Program, {"--port", "80"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_TRUE(unknown.err.starts_with("registration-server: unknown argument \"--port\"\nUsage:"));

    const auto missing = runToEnd(Program, {"--list", "--db", "saknas.db"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.starts_with("registration-server: cannot open saknas.db")) << missing.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("saknas.db")));
}

// The server stops at once, saying why and naming the file, rather than start and fail every registration.
TEST(ServerCommand, RefusesADatabaseItCannotUse)
{
    CurrentTemporaryDirectory dir;
    { RegistrationStore made("r.db"); }
    std::filesystem::create_directory("locked");
    std::filesystem::copy_file("r.db", "locked/r.db");
    chmod("r.db", 0444);
    chmod("locked", 0555);
    dir.write("text.db", std::string(8192, 'x'));
    struct Case {
        std::vector<std::string> arguments;
        std::string err;
    };
    const Case cases[] = {
        {{"--db", "r.db"}, "registration-server: cannot write to r.db: the file is read-only\n"},
        {{"--db", "locked/r.db"}, "registration-server: cannot write to locked/r.db: its folder is read-only, "
                                  "and writing needs a journal file beside it\n"},
        {{"--db", "text.db"}, "registration-server: cannot open text.db: file is not a database\n"},
        {{"--list", "--db", "text.db"}, "registration-server: cannot read text.db: file is not a database\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"--listen", "127.0.0.1:0"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const auto ended = runToEnd(Program, arguments, {.obeyFilePermissions = true});
        EXPECT_EQ(ended.exitCode, 1) << c.err;
        EXPECT_EQ(ended.err, c.err);
    }
    chmod("locked", 0755);
}

// Killed while writing a registration to the file (a file-size limit ends it there, where the file must grow),
// the server leaves a journal to roll back; the listing does so and shows every registration answered 200.
TEST(ServerCommand, ListsEveryAnsweredRegistrationAfterACrashInTheMiddleOfAWrite)
{
    CurrentTemporaryDirectory dir;
    ChildProcess server(Program, {"--listen", "127.0.0.1:0", "--db", "r.db"}, {.fileSizeBytes = 40 * 1024});
    const int port = listeningPort(server, "r.db");
    ASSERT_NE(port, 0);

    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(10s);
    int answered = 0;
    for (int i = 1; i <= 100; ++i) {
        const std::string owner = "Tagare=nr" + std::to_string(i) + '+' + std::string(3000, 'x');
        const auto result = client.Post("/Morkel.asp", owner + "&Email=kund%40exempel.se", Form);
        if (!result || result->status != 200)
            break;
        answered = i;
    }
    const auto crashed = server.wait(10s);
    ASSERT_EQ(crashed.signal, SIGXFSZ) << crashed.err;
    ASSERT_GT(answered, 0);
    ASSERT_GT(std::filesystem::file_size("r.db-journal"), 0u);

    const auto list = runToEnd(Program, {"--list", "--db", "r.db"});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_EQ(count(list.out, "\nTagare=nr"), std::size_t(answered));
    EXPECT_EQ(count(list.out, "\nTagare=nr" + std::to_string(answered) + ' '), 1u);
}

// The server stands on the standard-library core: no Qt library is loaded with it.
TEST(ServerCommand, LinksNoQt)
{
    const auto libraries = runToEnd("/usr/bin/ldd", {Program});
    ASSERT_EQ(libraries.exitCode, 0) << libraries.err;
    EXPECT_NE(libraries.out.find("libsqlite3"), std::string::npos) << libraries.out;
    EXPECT_EQ(libraries.out.find("libQt"), std::string::npos) << libraries.out;
}

} // namespace
