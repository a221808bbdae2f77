// What the server keeps of one person, as a vendor answers an access or an erasure request with it, and how long
// it keeps it: on an SQLite file and on a PostgreSQL database, with a server taking registrations meanwhile.
#include "server/store/OpenStore.h"
#include "tests/server/ServerProgram.h"
#include "tests/support/core/FileLines.h"
#include "tests/support/core/TemporaryDirectory.h"
#include "tests/support/postgres/PostgresCluster.h"
#include "tests/support/server/PostingClients.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <thread>

using namespace std::chrono_literals;
using namespace server_program;

namespace {

// One cluster for the process, a database for each test.
PostgresCluster& cluster()
{
    static PostgresCluster shared;
    return shared;
}

enum class Kind { Sqlite, Postgres };

std::string kindName(const testing::TestParamInfo<Kind>& kind)
{
    return kind.param == Kind::Sqlite ? "Sqlite" : "Postgres";
}

// A person as the form sends them, and what of them must go with an erasure.
struct Person {
    std::string body;
    std::vector<std::string> traces;
};

// Zofia's address, name and telephone number, and a long postal address that the database keeps apart from
// the rest of the row (SQLite's overflow pages, PostgreSQL's TOAST).
const Person Zofia = {"Tagare=Raderas+AB&Kontakt=Zofia+Raderasdotter&Tel=%2B46+70+987+65+43"
                      "&Adr1=" +
                          [] {
                              std::string long_;
                              for (int i = 0; i < 600; ++i)
                                  long_ += "Gatvagen+" + std::to_string(i) + "%2C";
                              return long_;
                          }() +
                          "&Email=zofia.raderas%40radera.example",
                      {"zofia.raderas@radera.example", "Raderasdotter", "987 65 43", "Gatvagen 17,Gatvagen 18"}};
const Person Bertil = {"Tagare=Bertil+Raderasson&Kontakt=Bertil+Raderasson&Tel=%2B46+8+555+01+99"
                       "&Email=bertil%40radera.example",
                       {"bertil@radera.example", "Raderasson", "555 01 99"}};

int postPerson(int port, const Person& person)
{
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(60s);
    const auto result = client.Post("/Morkel.asp", person.body, Form);
    return result ? result->status : 0;
}

class PersonalData : public testing::TestWithParam<Kind> {
protected:
    PersonalData()
        : database_(GetParam() == Kind::Sqlite ? "r.db"
                                               : cluster().createDatabase("personal" + std::to_string(++made_)))
    {
    }

    ChildEnded run(std::vector<std::string> arguments) const
    {
        arguments.insert(arguments.end(), {"--db", database_});
        return runToEnd(ServerProgram, arguments);
    }

    // The listing in a format, and the numbers in it.
    std::string listed(const std::string& format, const std::string& email = "") const
    {
        std::vector<std::string> arguments = {"--list", "--format", format};
        if (!email.empty())
            arguments.insert(arguments.end(), {"--email", email});
        const ChildEnded listing = run(arguments);
        EXPECT_EQ(listing.exitCode, 0) << listing.err;
        return listing.out;
    }
    std::vector<long long> numbers(const std::string& format, const std::string& email = "") const
    {
        const std::string text = listed(format, email);
        const std::regex record(format == "text"  ? "(?:^|\n)\\[(\\d+)\\]\n"
                                : format == "csv" ? "\r\n(\\d+),"
                                                  : "(?:^|\n)\\{\"number\":(\\d+),");
        std::vector<long long> found;
        for (auto at = std::sregex_iterator(text.begin(), text.end(), record); at != std::sregex_iterator(); ++at)
            found.push_back(std::stoll((*at)[1]));
        return found;
    }
    // The database's files as bytes: an SQLite file and its log; nothing of PostgreSQL's.
    std::string fileBytes() const
    {
        std::string bytes;
        if (GetParam() == Kind::Sqlite)
            for (const std::string& file : {database_, database_ + "-wal"}) {
                std::ifstream in(file, std::ios::binary);
                bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
        return bytes;
    }

    CurrentTemporaryDirectory dir_;
    std::string database_;

private:
    static inline int made_ = 0;
};

INSTANTIATE_TEST_SUITE_P(, PersonalData, testing::Values(Kind::Sqlite, Kind::Postgres), kindName);

// An access request: one command lists a person's registrations in each format, with their deliveries, and
// nobody else's.
TEST_P(PersonalData, ListsOnePersonsRegistrationsInEveryFormat)
{
    const ServerProcess server = startServerProcess(database_, {"--deliver", "exit 1"});
    ASSERT_NE(server.port, 0);
    ASSERT_EQ(postPerson(server.port, Zofia), 200);
    ASSERT_EQ(post(server.port, "other"), 200);
    ASSERT_EQ(postPerson(server.port, Bertil), 200);
    ASSERT_EQ(postPerson(server.port, Zofia), 200);
    ASSERT_TRUE(
        waitFor([&] { return listed("csv", "zofia.raderas@radera.example").find(",due,") == std::string::npos; }));

    for (const char* format : {"text", "csv", "json"}) {
        SCOPED_TRACE(format);
        EXPECT_EQ(numbers(format, "zofia.raderas@RADERA.example"), (std::vector<long long>{1, 4}));
        EXPECT_EQ(numbers(format, "bertil@radera.example"), std::vector<long long>{3});
        EXPECT_EQ(numbers(format, "Bertil@radera.example"), std::vector<long long>{});
    }
    const std::string json = listed("json", "bertil@radera.example");
    EXPECT_NE(json.find("\"Tel\":\"+46 8 555 01 99\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"delivery\":{\"state\":\"failed\",\"attempts\":1,"), std::string::npos) << json;
    const ChildEnded none = run({"--list", "--email", "nobody@radera.example"});
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_EQ(none.out, "");
    EXPECT_TRUE(none.err.starts_with("registration-server: no registrations of nobody@radera.example in ")) << none.err;
}

// An erasure request while customers register: by number and by address, said how many, nothing of the person
// left in a listing nor in an SQLite database's files (its log included) once the command returns, and every
// other registration there and delivered.
TEST_P(PersonalData, ErasesByNumberAndByAddressWhileAServerTakesRegistrations)
{
    const ServerProcess server =
        startServerProcess(database_, {"--deliver", "echo $REGISTRATION_NUMBER >> delivered", "--client-rate", "0"});
    ASSERT_NE(server.port, 0);
    ASSERT_EQ(postPerson(server.port, Zofia), 200);
    ASSERT_EQ(postPerson(server.port, Bertil), 200);
    ASSERT_EQ(postPerson(server.port, Zofia), 200);
    ASSERT_TRUE(waitFor([] { return linesOf("delivered").size() == 3; }));
    const std::string before = fileBytes();
    for (const Person* person : {&Zofia, &Bertil})
        for (const std::string& trace : person->traces)
            ASSERT_TRUE(GetParam() != Kind::Sqlite || before.find(trace) != std::string::npos) << trace;

    SteadyClients arrivals(
        4, [&](int, int, const std::string& owner) { return postRegistration(server.port, owner); },
        SteadyClients::AfterRefusal::Stop, 50);
    ASSERT_TRUE(waitFor([&] { return arrivals.answered().size() >= 10; }));
    const ChildEnded byNumber = run({"--erase", "2"});
    EXPECT_EQ(byNumber.exitCode, 0) << byNumber.err;
    EXPECT_TRUE(byNumber.err.starts_with("registration-server: 1 registration erased from ")) << byNumber.err;
    const ChildEnded byAddress = run({"--erase", "zofia.raderas@Radera.Example"});
    EXPECT_EQ(byAddress.exitCode, 0) << byAddress.err;
    EXPECT_TRUE(byAddress.err.starts_with("registration-server: 2 registrations erased from ")) << byAddress.err;
    const std::string after = fileBytes();
    for (const Person* person : {&Zofia, &Bertil})
        for (const std::string& trace : person->traces)
            EXPECT_EQ(after.find(trace), std::string::npos) << trace << " stayed in the database's files";

    arrivals.stop();
    const std::set<std::string> answered = arrivals.answered();
    ASSERT_TRUE(waitFor([&] { return listed("csv").find(",due,") == std::string::npos; }));
    const std::string listing = listed("csv");
    for (const Person* person : {&Zofia, &Bertil})
        for (const std::string& trace : person->traces)
            EXPECT_EQ(listing.find(trace), std::string::npos) << trace << " is listed";
    for (const std::string& owner : answered)
        EXPECT_NE(listing.find("Z," + owner + ","), std::string::npos) << owner << " is gone";
    EXPECT_EQ(listing.find(",failed,"), std::string::npos) << listing;
}

// A registration erased while its delivery waits behind another's is never handed to the delivery command.
TEST_P(PersonalData, AnErasedDueRegistrationIsNotHandedToTheDeliveryCommand)
{
    std::ofstream("deliver.sh") << "echo $REGISTRATION_NUMBER >> started\n"
                                   "while [ $REGISTRATION_NUMBER = 1 ] && [ ! -e go ]; do sleep 0.05; done\n"
                                   "cat > delivered-$REGISTRATION_NUMBER\n";
    const ServerProcess server = startServerProcess(database_, {"--deliver", "sh deliver.sh"});
    ASSERT_NE(server.port, 0);
    ASSERT_EQ(post(server.port, "first"), 200);
    ASSERT_TRUE(waitFor([] { return linesOf("started").size() == 1; }));
    ASSERT_EQ(postPerson(server.port, Zofia), 200);
    ASSERT_EQ(post(server.port, "third"), 200);

    const ChildEnded erased = run({"--erase", "zofia.raderas@radera.example"});
    EXPECT_EQ(erased.exitCode, 0) << erased.err;
    std::ofstream("go");
    ASSERT_TRUE(waitFor([] { return std::filesystem::exists("delivered-3"); }));
    EXPECT_EQ(linesOf("started"), (std::vector<std::string>{"1", "3"}));
    EXPECT_FALSE(std::filesystem::exists("delivered-2"));
}

// Bad input, and a database that another program holds locked for writing: a clear message, and the
// registrations as they were.
TEST_P(PersonalData, BadInputGetsAClearMessageAndChangesNothing)
{
    {
        const ServerProcess server = startServerProcess(database_);
        ASSERT_NE(server.port, 0);
        ASSERT_EQ(postPerson(server.port, Zofia), 200);
        ASSERT_EQ(post(server.port, "other"), 200);
    }
    const std::string before = listed("json");
    const std::string shown = shownDatabase(database_);
    const struct {
        std::vector<std::string> arguments;
        int exitCode;
        std::string err;
    } cases[] = {
        {{"--erase", ""},
         2,
         "registration-server: --erase wants a registration's number or an e-mail address, not an empty text\n"},
        {{"--erase", "0"},
         2,
         "registration-server: --erase wants a registration's number or an e-mail address, not \"0\"\n"},
        {{"--list", "--email", ""},
         2,
         "registration-server: --email wants the address as the registration holds it, not an empty text\n"},
        {{"--erase", "9"}, 1, "registration-server: no registration 9 in " + shown + "; nothing was erased\n"},
        {{"--erase", "Zofia.raderas@radera.example"},
         1,
         "registration-server: no registrations of Zofia.raderas@radera.example in " + shown +
             "; nothing was erased\n"},
        {{"--erase", "1", "--keep", "30"},
         2,
         "registration-server: --keep goes with serving, not with a listing, "
         "--redeliver, --erase or --backup\n"},
    };
    for (const auto& c : cases) {
        const ChildEnded ended = run(c.arguments);
        EXPECT_EQ(ended.exitCode, c.exitCode) << c.arguments.front();
        EXPECT_EQ(ended.err.substr(0, ended.err.find("Usage:")), c.err);
    }
    EXPECT_EQ(listed("json"), before);

    // Another program in the middle of a write, as long as the wait for it lasts.
    std::string locked;
    if (GetParam() == Kind::Sqlite) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(database_.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE; DELETE FROM deliveries", nullptr, nullptr, nullptr), SQLITE_OK);
        const ChildEnded ended = run({"--erase", "1"});
        EXPECT_EQ(ended.exitCode, 1);
        locked = ended.err;
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    } else {
        const std::unique_ptr<PGconn, decltype(&PQfinish)> db(PQconnectdb(database_.c_str()), PQfinish);
        PQclear(PQexec(db.get(), "BEGIN; DELETE FROM deliveries"));
        const ChildEnded ended = run({"--erase", "1"});
        EXPECT_EQ(ended.exitCode, 1);
        locked = ended.err;
        PQclear(PQexec(db.get(), "ROLLBACK"));
    }
    EXPECT_TRUE(locked.starts_with("registration-server: cannot erase from " + shown + ": ")) << locked;
    EXPECT_TRUE(locked.ends_with("; nothing was erased\n")) << locked;
    EXPECT_EQ(listed("json"), before);
}

// Kept 30 days: a server erases at its start what was delivered or failed longer ago, and keeps what was
// delivered or failed since and what is still due, however old; the times are set in the file. Nothing of what
// it erased stays in the file or its log.
TEST(KeepingRegistrations, AServerErasesWhatWasDeliveredOrFailedLongerAgoThanItKeeps)
{
    CurrentTemporaryDirectory dir;
    {
        const auto store = openStore("r.db");
        std::vector<RegistrationFieldValues> five(5);
        for (std::size_t i = 0; i < five.size(); ++i)
            five[i][9] = "Kontakt-" + std::to_string(i + 1) + "-Andersson";
        store->add(five);
        const StoreTime now = std::chrono::system_clock::now();
        for (long long number = 1; number <= 4; ++number) {
            ASSERT_EQ(store->claimDueDelivery(now, now + 60s), number);
            if (number % 2)
                store->deliverySucceeded(number);
            else
                store->deliveryFailed(number, "exit 1");
        }
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open("r.db", &db), SQLITE_OK);
    const char* const aged = "UPDATE registrations SET received = datetime('now', '-60 days');"
                             "UPDATE deliveries SET delivered = datetime('now', '-31 days') WHERE number = 1;"
                             "UPDATE deliveries SET delivered = datetime('now', '-29 days') WHERE number = 3;"
                             "UPDATE deliveries SET failed = datetime('now', '-31 days') WHERE number = 2;"
                             "UPDATE deliveries SET failed = datetime('now', '-29 days') WHERE number = 4;";
    ASSERT_EQ(sqlite3_exec(db, aged, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);

    const ServerProcess server = startServerProcess("r.db", {"--keep", "30"});
    ASSERT_NE(server.port, 0);
    const auto kept = [] {
        std::vector<long long> numbers;
        for (const ReceivedRegistration& r : openStore("r.db", RegistrationStore::Purpose::Listing)->all())
            numbers.push_back(r.number);
        return numbers;
    };
    // The sweep says what it erased once it has also emptied the log into the file; until then the file may
    // still hold the pages as they were before.
    ASSERT_TRUE(waitFor([&] {
        const std::optional<std::string> line = server.process->errorLine(100ms);
        return line && line->find(" keep: 2 registrations ") != std::string::npos;
    }));
    EXPECT_EQ(kept(), (std::vector<long long>{3, 4, 5}));
    std::string bytes;
    for (const char* file : {"r.db", "r.db-wal"}) {
        std::ifstream in(file, std::ios::binary);
        bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_EQ(bytes.find("Kontakt-1-"), std::string::npos);
    EXPECT_EQ(bytes.find("Kontakt-2-"), std::string::npos);
    EXPECT_NE(bytes.find("Kontakt-3-"), std::string::npos);
    EXPECT_EQ(post(server.port, "after"), 200);
}

} // namespace
