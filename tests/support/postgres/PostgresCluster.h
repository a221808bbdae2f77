#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

// A PostgreSQL server of the tests' own: a fresh cluster of the installed PostgreSQL 15 in a temporary folder,
// listening only on a Unix socket in that folder, every local connection trusted. PostgreSQL refuses to run as
// root, so when the tests do, the cluster is made and run as the `postgres` user the package creates (or as
// `nobody`), and the folder is that user's. The server is told to quit should the thread that started it end
// (the tests' main thread: the process), so that no cluster outlives its tests. Throws std::runtime_error, with the end
// of the server's log, when it cannot start.
class PostgresCluster {
public:
    enum class Durability {
        // fsync off: a test's data need not outlive a crash of the machine, and commits cost far less.
        Fast,
        // Each commit on the disk before it returns, as a production server writes: for figures.
        Durable,
    };
    static constexpr const char* Superuser = "postgres";

    explicit PostgresCluster(Durability durability = Durability::Fast);
    ~PostgresCluster();
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

    // Makes a new, empty database; its connection string in libpq's key=value form.
    std::string createDatabase(const std::string& name);
    // The database's connection string, key=value or as a postgresql:// URI.
    std::string connectionString(const std::string& database) const;
    std::string uri(const std::string& database) const;

    // A fast shutdown: sessions are ended, what was committed stays. Returns once the server has ended.
    void stop();
    // Starts the server again on the same data; returns once it accepts connections.
    void start();
    bool running() const { return pid_ > 0; }

    const std::filesystem::path& folder() const { return folder_; }

private:
    void initialise(Durability durability);
    std::string logTail() const;

    std::filesystem::path folder_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    pid_t pid_ = -1;
};
