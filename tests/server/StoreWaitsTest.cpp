// The store may keep a registration waiting (a slow disk, another writer's lock); that wait is the
// registration's alone, never another connection's, and what waits is bounded.
#include "server/http/RequestHandler.h"
#include "tests/support/RunningServer.h"
#include "tests/support/TemporaryDirectory.h"

#include <httplib.h>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <atomic>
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
