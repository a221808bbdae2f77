// A vendor lists and backs up the registrations while the server takes them: neither side may hold up or
// fail the other, and neither may leave the database unusable for the other.
#include "server/store/SqliteStore.h"
#include "tests/server/ServerProgram.h"
#include "tests/support/core/TemporaryDirectory.h"
#include "tests/support/server/PostingClients.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <mutex>
#include <set>
#include <thread>

using namespace std::chrono_literals;
using namespace server_program;

namespace {

// Enough registrations that their listing fills a pipe many times over.
void storeMany(const std::string& database, int count)
{
    SqliteStore store(database);
    std::vector<RegistrationFieldValues> many(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        many[std::size_t(i)][0] = "stored" + std::to_string(i) + ' ' + std::string(2000, 'x');
        many[std::size_t(i)].back() = "kund@exempel.se";
    }
    store.add(many);
}

// A listing whose reader does not read, as one left open in a pager: it stops in the middle of its rows.
std::unique_ptr<ChildProcess> listingLeftOpen(const std::string& program, const std::vector<std::string>& arguments)
{
    auto listing = std::make_unique<ChildProcess>(program, arguments);
    EXPECT_TRUE(waitFor([&] { return listing->unreadOutputBytes() >= 32 * 1024; }));
    return listing;
}

TEST(ListingWhileServing, AListingLeftOpenHoldsUpNoRegistration)
{
    CurrentTemporaryDirectory dir;
    storeMany("r.db", 400);
    const ServerProcess server = startServerProcess("r.db");
    ASSERT_NE(server.port, 0);
    const auto listing = listingLeftOpen(ServerProgram, {"--list", "--db", "r.db"});

    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(post(server.port, "meanwhile" + std::to_string(i)), 200);
    httplib::Client client("127.0.0.1", server.port);
    const auto other = client.Get("/Morkel.asp");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 405);
    listing->signal(SIGKILL);
}

std::set<std::string> ownersInBackup(const std::string& file, std::string& integrity)
{
    std::set<std::string> owners;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_exec(
            db, "PRAGMA integrity_check",
            [](void* out, int, char** values, char**) { return *static_cast<std::string*>(out) = values[0], 0; },
            &integrity, nullptr);
        sqlite3_exec(
            db, "SELECT Tagare FROM registrations",
            [](void* out, int, char** values, char**) {
                return static_cast<std::set<std::string>*>(out)->insert(values[0]), 0;
            },
            &owners, nullptr);
    }
    sqlite3_close(db);
    return owners;
}

TEST(ListingWhileServing, ListingsAndBackupsUnderSteadyRegistrationsHoldEveryAnsweredOne)
{
    CurrentTemporaryDirectory dir;
    const ServerProcess server = startServerProcess("r.db");
    ASSERT_NE(server.port, 0);
    SteadyClients clients(4, [&](int, int, const std::string& owner) { return postRegistration(server.port, owner); });
    ASSERT_TRUE(waitFor([&] { return clients.answered().size() >= 20; }));

    for (int round = 0; round < 8; ++round) {
        const std::set<std::string> before = clients.answered();
        const auto listed = runToEnd(ServerProgram, {"--list", "--format", "csv", "--db", "r.db"});
        ASSERT_EQ(listed.exitCode, 0) << listed.err;
        for (const std::string& owner : before)
            EXPECT_NE(listed.out.find("Z," + owner + ","), std::string::npos) << owner << " is not listed";
    }
    for (int round = 0; round < 2; ++round) {
        const std::set<std::string> before = clients.answered();
        const std::string copy = "kopia" + std::to_string(round) + ".db";
        const auto backedUp = runToEnd(ServerProgram, {"--backup", copy, "--db", "r.db"});
        ASSERT_EQ(backedUp.exitCode, 0) << backedUp.err;
        std::string integrity;
        const std::set<std::string> owners = ownersInBackup(copy, integrity);
        EXPECT_EQ(integrity, "ok");
        for (const std::string& owner : before)
            EXPECT_TRUE(owners.contains(owner)) << owner << " is not in the backup";
        EXPECT_FALSE(std::filesystem::exists(copy + "-wal"));
    }
}

// The service runs as a user of its own and the vendor lists as root: a listing killed in the middle (a
// pager quit, a terminal closed) leaves the database's log files behind, and they must stay the service's.
TEST(ListingWhileServing, ARootListingLeavesTheDatabaseToTheServicesUser)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to run the server as another user";
    constexpr uid_t ServiceUser = 65534;
    CurrentTemporaryDirectory dir;
    ASSERT_EQ(chown(dir.path().c_str(), ServiceUser, ServiceUser), 0);
    const std::string database = (dir.path() / "r.db").string();
    // 100 registrations from one address at once, more than its rate lets one client send: no limit on it.
    const std::vector<std::string> asServiceUser = {
        "--reuid=65534", "--regid=65534", "--clear-groups", ServerProgram,   "--listen",
        "127.0.0.1:0",   "--db",          database,         "--client-rate", "0"};
    {
        ChildProcess service("/usr/bin/setpriv", asServiceUser);
        const int port = listeningPort(service, database);
        ASSERT_NE(port, 0) << service.wait(1s).err;
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(post(port, "nr" + std::to_string(i) + '+' + std::string(2000, 'x')), 200);
        service.signal(SIGTERM);
        ASSERT_EQ(service.wait(30s).exitCode, 0);
    }
    listingLeftOpen(ServerProgram, {"--list", "--db", database})->signal(SIGKILL);
    for (const std::string log : {"-wal", "-shm"}) {
        struct stat file {};
        ASSERT_EQ(stat((database + log).c_str(), &file), 0) << log << " was not left behind";
        EXPECT_EQ(file.st_uid, ServiceUser) << log;
    }

    ChildProcess service("/usr/bin/setpriv", asServiceUser);
    const int port = listeningPort(service, database);
    ASSERT_NE(port, 0) << service.wait(1s).err;
    EXPECT_EQ(post(port, "efter"), 200);
}

} // namespace
