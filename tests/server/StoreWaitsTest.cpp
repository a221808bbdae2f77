// The store may keep a registration waiting (a slow disk, another writer's lock); that wait is the
// registration's alone, never another connection's, and what waits is bounded.
#include "server/http/RequestHandler.h"
#include "tests/server/ServerProgram.h"
#include "tests/support/core/TemporaryDirectory.h"
#include "tests/support/server/Form.h"
#include "tests/support/server/OpenFiles.h"
#include "tests/support/server/RunningServer.h"

#include <httplib.h>
#include <sqlite3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

using namespace std::chrono_literals;

namespace {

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

// SQLite's own files, each of its sleeps counted: it sleeps only while it waits for a lock, so that a test knows
// when the server's writer waits for a database the test holds. Every database opened while it lives uses it.
class LockWaits {
public:
    LockWaits() : own_(*real_)
    {
        sleeps_ = 0;
        own_.zName = "lock-waits";
        own_.xSleep = [](sqlite3_vfs*, int microseconds) {
            ++sleeps_;
            return real_->xSleep(real_, microseconds);
        };
        sqlite3_vfs_register(&own_, 1);
    }
    ~LockWaits()
    {
        sqlite3_vfs_unregister(&own_);
        sqlite3_vfs_register(real_, 1);
    }
    LockWaits(const LockWaits&) = delete;
    LockWaits& operator=(const LockWaits&) = delete;

    bool waited() const { return sleeps_ > 0; }

private:
    static inline sqlite3_vfs* const real_ = sqlite3_vfs_find(nullptr);
    static inline std::atomic<int> sleeps_{0};
    sqlite3_vfs own_;
};

// Posts written by hand, each on a connection of its own, so that a thousand can wait for their answers
// without a thread each.
class WaitingPosts {
public:
    explicit WaitingPosts(int port) : port_(port) {}
    ~WaitingPosts()
    {
        for (const Post& post : posts_)
            close(post.fd);
    }
    WaitingPosts(const WaitingPosts&) = delete;
    WaitingPosts& operator=(const WaitingPosts&) = delete;

    // True once the whole request is sent.
    bool send(const std::string& body)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(std::uint16_t(port_));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        posts_.push_back({fd, ""});
        const std::string request = "POST /Morkel.asp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + Form +
                                    "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            return false;
        for (std::size_t sent = 0; sent < request.size();) {
            const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += std::size_t(n);
        }
        return true;
    }

    // The head of each answer come so far, "" for one still awaited.
    std::vector<std::string> answers()
    {
        std::vector<std::string> heads;
        for (Post& post : posts_) {
            char buffer[4096];
            ssize_t n;
            while (post.answer.find("\r\n\r\n") == std::string::npos &&
                   (n = recv(post.fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
                post.answer.append(buffer, std::size_t(n));
            const std::size_t end = post.answer.find("\r\n\r\n");
            heads.push_back(end == std::string::npos ? "" : post.answer.substr(0, end + 2));
        }
        return heads;
    }

    std::size_t answered()
    {
        const auto heads = answers();
        return std::size_t(std::count_if(heads.begin(), heads.end(), [](const std::string& h) { return !h.empty(); }));
    }

private:
    struct Post {
        int fd;
        std::string answer;
    };
    int port_;
    std::vector<Post> posts_;
};

bool waitFor(const std::function<bool()>& condition)
{
    for (auto deadline = std::chrono::steady_clock::now() + 2min; !condition();)
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        else
            std::this_thread::sleep_for(10ms);
    return true;
}

// While the writer stores one registration, held up by a lock, at most 1,024 more wait, and at most 32 MiB of
// values: the next one is turned away at once with a time to try again, and every one that waited is stored
// once the lock is gone.
TEST(StoreWaits, ByDefault1024RegistrationsOr32MiBWaitAndTheNextIsTurnedAway)
{
    // Each one's values come to 512 KiB: "k@e.se", then bytes 0x80 that windows-1252 makes "€", three bytes.
    const std::string halfMiB = "Email=k%40e.se&Kontakt=" + std::string(174'760, '\x80') + "xx";
    const struct {
        std::size_t waiting;
        std::string body;
    } cases[] = {{1024, "Email=k%40e.se"}, {64, halfMiB}};
    for (const auto& [waiting, body] : cases) {
        SCOPED_TRACE(waiting);
        allowOpenFiles(2 * waiting + 256);
        CurrentTemporaryDirectory dir;
        const LockWaits lockWaits;
        // A thousand connections from one address: the writer's own limits are tested, not a client's.
        RunningServer server("r.db", {.clients = ClientLimits::none()}, 10min);
        HeldDatabase other("r.db");
        ASSERT_TRUE(other.held());
        WaitingPosts posts(server.port());
        ASSERT_TRUE(posts.send("Email=first%40e.se"));
        ASSERT_TRUE(waitFor([&] { return lockWaits.waited(); })) << "the writer never waited for the database";

        for (std::size_t i = 0; i <= waiting; ++i)
            ASSERT_TRUE(posts.send(body));
        ASSERT_TRUE(waitFor([&] { return posts.answered() > 0; })) << "none was turned away";
        EXPECT_EQ(posts.answered(), 1u);
        other.release();
        ASSERT_TRUE(waitFor([&] { return posts.answered() == waiting + 2; }));

        std::size_t stored = 0, busy = 0;
        for (const std::string& head : posts.answers()) {
            stored += head.starts_with("HTTP/1.1 200 ");
            busy += head.starts_with("HTTP/1.1 503 ") && head.find("\r\nRetry-After: 5\r\n") != std::string::npos;
        }
        EXPECT_EQ(stored, waiting + 1);
        EXPECT_EQ(busy, 1u);
        EXPECT_EQ(server.store().all().size(), waiting + 1);
    }
}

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
    EXPECT_EQ(client.Get("/health")->status, 503);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(client.Post("/Morkel.asp", body, Form)->status, 503);
    EXPECT_EQ(server->store().all().size(), std::size_t(accepted));

    disk.free();
    ASSERT_TRUE(server_program::waitFor([&] { return client.Get("/health")->status == 200; }));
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

// A load balancer asks /health whether a server can store now: 200 while it can, 503 while its database is
// held, and nothing of why for whoever asks.
TEST(StoreWaits, HealthSaysWhetherTheStoreCanTakeARegistration)
{
    CurrentTemporaryDirectory dir;
    RunningServer server("r.db", {}, 200ms);
    httplib::Client client("127.0.0.1", server.port());
    const auto free = client.Get("/health");
    ASSERT_TRUE(free);
    EXPECT_EQ(free->status, 200);

    HeldDatabase other("r.db");
    ASSERT_TRUE(other.held());
    const auto held = client.Get("/health");
    ASSERT_TRUE(held);
    EXPECT_EQ(held->status, 503);
    EXPECT_EQ(held->body.find("r.db"), std::string::npos) << held->body;
    EXPECT_EQ(held->body.find("lock"), std::string::npos) << held->body;
    EXPECT_EQ(client.Head("/health")->status, 503);

    other.release();
    EXPECT_EQ(client.Get("/health")->status, 200);
    EXPECT_EQ(client.Post("/health", "", Form)->status, 405);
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
