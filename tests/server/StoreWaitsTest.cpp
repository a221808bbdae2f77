// The store may keep a registration waiting (a slow disk, another writer's lock); that wait is the
// registration's alone, never another connection's, and what waits is bounded.
#include "server/http/RequestHandler.h"
#include "tests/support/RunningServer.h"
#include "tests/support/TemporaryDirectory.h"

#include <httplib.h>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/statvfs.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

using namespace std::chrono_literals;

namespace {

const std::string Form = "application/x-www-form-urlencoded";

// Another writer holding the database, as a slow disk or a long transaction would.
class HeldDatabase {
public:
    explicit HeldDatabase(const std::string& path)
    {
        sqlite3_open(path.c_str(), &db_);
        held_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~HeldDatabase() { sqlite3_close(db_); }
    bool held() const { return held_; }
    void release() { sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr); }

private:
    sqlite3* db_ = nullptr;
    bool held_ = false;
};

TEST(StoreWaits, HoldOnlyTheRegistrationsAndTurnAwayWhatWouldQueueWithoutBound)
{
    CurrentTemporaryDirectory dir;
    ServerSettings settings;
    settings.waiting.registrations = 3;
    RunningServer server("r.db", settings, 10min);
    HeldDatabase other("r.db");
    ASSERT_TRUE(other.held());

    constexpr int Posted = 12;
    std::atomic<int> answered{0}, busy{0}, stored{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < Posted; ++i)
        clients.emplace_back([&, i] {
            httplib::Client client("127.0.0.1", server.port());
            client.set_read_timeout(10min);
            const auto result = client.Post("/Morkel.asp", "Tagare=v" + std::to_string(i) + "&Email=k%40e.se", Form);
            if (result && result->status == 503 && result->get_header_value("Retry-After") == "5")
                ++busy;
            if (result && result->status == 200)
                ++stored;
            ++answered;
        });
    // At most the limit wait, and one batch may be in the writer's hands: the rest are turned away at once.
    ASSERT_TRUE([&] {
        for (auto deadline = std::chrono::steady_clock::now() + 2min; std::chrono::steady_clock::now() < deadline;)
            if (busy >= Posted - 2 * 3)
                return true;
            else
                std::this_thread::sleep_for(10ms);
        return false;
    }());
    EXPECT_EQ(stored, 0);
    httplib::Client other_client("127.0.0.1", server.port());
    const auto meanwhile = other_client.Get("/Morkel.asp");
    ASSERT_TRUE(meanwhile);
    EXPECT_EQ(meanwhile->status, 405);
    EXPECT_EQ(stored, 0);

    other.release();
    for (std::thread& client : clients)
        client.join();
    EXPECT_EQ(answered, Posted);
    EXPECT_EQ(stored + busy, Posted);
    EXPECT_EQ(server.store().all().size(), std::size_t(stored));
}

// A file system of a few MiB, mounted for the test (which needs root for it) and gone after.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const std::filesystem::path& at) : at_(at)
    {
        std::filesystem::create_directory(at);
        mounted_ = mount("tmpfs", at.c_str(), "tmpfs", 0, "size=4m") == 0;
    }
    ~SmallFileSystem()
    {
        if (mounted_)
            umount2(at_.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return mounted_; }
    // Fills all but `room` bytes with a file of its own, or frees what it filled.
    void fill(std::size_t room)
    {
        struct statvfs space {};
        statvfs(at_.c_str(), &space);
        const std::size_t free = std::size_t(space.f_bavail) * space.f_frsize;
        std::ofstream(at_ / "filler", std::ios::binary) << std::string(free > room ? free - room : 0, 'x');
    }
    void free() { std::filesystem::remove(at_ / "filler"); }

private:
    std::filesystem::path at_;
    bool mounted_ = false;
};

// A full disk is a condition for now, as a locked store is: answered 503 with Retry-After, nothing stored in
// part, logged once, and registrations taken again as soon as there is room.
TEST(StoreWaits, AFullDiskIsAnswered503UntilThereIsRoom)
{
    CurrentTemporaryDirectory dir;
    SmallFileSystem disk(dir.file("disk"));
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    std::optional<RunningServer> server(std::in_place, (dir.file("disk") / "r.db").string());
    disk.fill(256 * 1024);
    httplib::Client client("127.0.0.1", server->port());
    std::string body = "Tagare=" + std::string(100 * 1024, 'x') + "&Email=k%40e.se";
    int accepted = 0;
    std::optional<httplib::Response> refused;
    for (int i = 0; i < 40 && !refused; ++i) {
        const auto result = client.Post("/Morkel.asp", body, Form);
        ASSERT_TRUE(result);
        ASSERT_TRUE(result->status == 200 || result->status == 503) << result->status << ' ' << result->body;
        result->status == 200 ? void(++accepted) : void(refused = *result);
    }
    ASSERT_TRUE(refused) << "the disk never filled";
    EXPECT_EQ(refused->get_header_value("Retry-After"), "5");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(client.Post("/Morkel.asp", body, Form)->status, 503);
    EXPECT_EQ(server->store().all().size(), std::size_t(accepted));

    disk.free();
    const auto afterwards = client.Post("/Morkel.asp", body, Form);
    ASSERT_TRUE(afterwards);
    EXPECT_EQ(afterwards->status, 200);
    const auto stored = server->store().all();
    EXPECT_EQ(stored.size(), std::size_t(accepted) + 1);
    for (const ReceivedRegistration& r : stored)
        EXPECT_EQ(r.values.front().size(), 100u * 1024);
    const std::string log = server->log();
    const auto mentions = [&log](const std::string& text) {
        std::size_t count = 0;
        for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++count;
        return count;
    };
    EXPECT_EQ(mentions("database or disk is full"), 1u) << log;
    EXPECT_EQ(mentions("stored again"), 1u) << log;
}

TEST(StoreWaits, TheReplyIsTheVendorsToSet)
{
    CurrentTemporaryDirectory dir;
    RunningServer server("r.db", {.reply = "Tack {email}! Nyckeln till {email} kommer inom en dag – Łódź"});
    httplib::Client client("127.0.0.1", server.port());
    const auto result = client.Post("/Morkel.asp", "Email=%C5sa%40exempel.se", Form);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->body, "Tack \xC5sa@exempel.se! Nyckeln till \xC5sa@exempel.se kommer inom en dag \x96 "
                            "&#321;\xF3"
                            "d&#378;");
    EXPECT_EQ(thanksFor("a@b", ""), "");
    EXPECT_EQ(thanksFor("a@b", "{email"), "{email");
}

} // namespace
