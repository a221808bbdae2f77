#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

// A PostgreSQL server of the tests' own: a fresh cluster of the installed PostgreSQL 15 in a temporary folder,
// listening only on a Unix socket in that folder, every local connection trusted, and keeping everything of its
// own in that folder (no shared memory is left behind, even when it is killed). PostgreSQL refuses to run as
// root, so when the tests do, the cluster is made and run as the `postgres` user the package creates (or as
// `nobody`), and the folder is that user's. The server is told to quit should the thread that started it end
// (the tests' main thread: the process), so that no cluster outlives its tests. Throws std::runtime_error, with the end
// of the server's log, when it cannot start.
//
// A cluster may also be a streaming standby of another, copied from it by pg_basebackup, which its primary may
// be told to wait for at each commit, and which may be promoted once the primary is killed.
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
    // A standby of `primary`, made by pg_basebackup with its recovery settings (standby.signal and
    // primary_conninfo): it streams the primary's changes as they are committed and answers only read-only
    // queries. `name` is what the primary knows it by (its application_name, which synchronous_standby_names
    // lists). Returns once it accepts connections.
    struct StandbyOf {
        const PostgresCluster& primary;
        std::string name;
    };
    explicit PostgresCluster(const StandbyOf& standby);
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

    // Each commit on this primary waits until the standby `name` has it on its disk (synchronous_standby_names).
    // Set after the standby was copied, which would otherwise take the setting along and, once promoted,
    // wait at each commit for a standby of its own.
    void requireSynchronousStandby(const std::string& name);
    // How this primary replicates to the standby `name`: pg_stat_replication's sync_state ("sync", "async" …),
    // empty while the standby does not stream from it.
    std::string replicationTo(const std::string& name) const;
    // The database machine dying: the server and all its processes killed at once with SIGKILL, nothing
    // written out, every connection broken. Returns once the server has ended.
    void kill();
    // Makes this standby the primary (pg_promote); returns once it accepts writes.
    void promote();

    const std::filesystem::path& folder() const { return folder_; }

private:
    void makeFolder();
    void initialise(Durability durability);
    void copy(const StandbyOf& standby);
    void run(const std::vector<std::string>& arguments, const char* log) const;
    void removeSharedMemory() const;
    std::string logTail() const;

    std::filesystem::path folder_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    pid_t pid_ = -1;
};

// A connection string that names the servers of several clusters, of which libpq connects to the first that
// accepts writes (target_session_attrs=read-write): what servers in front of a primary and its standby are given.
std::string readWriteConnectionString(const std::vector<const PostgresCluster*>& clusters, const std::string& database);
