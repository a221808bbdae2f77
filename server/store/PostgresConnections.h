#pragma once

#include "server/store/RegistrationStore.h"

#include <libpq-fe.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using PostgresResult = std::unique_ptr<PGresult, decltype(&PQclear)>;

// Why a statement failed: PostgreSQL's message, and whether the failure is for now (the server unreachable,
// restarting, out of connections or room) rather than lasting.
struct PostgresFailure {
    std::string message;
    bool temporary = false;
};

// Connections to one PostgreSQL database, opened when one is needed and kept for the next use. One that is
// found broken (the server restarted, the network failed) is dropped and replaced by a new one, so that a
// store reconnects by itself once the server is back. Safe to use from several threads; each connection is
// used by one thread at a time.
class PostgresConnections {
public:
    // A connection taken for one thread's use; given back when this ends, unless it broke meanwhile.
    class Taken {
    public:
        Taken(PostgresConnections& owner, PGconn* connection) : owner_(&owner), connection_(connection) {}
        ~Taken();
        Taken(Taken&& other) noexcept;
        Taken(const Taken&) = delete;
        Taken& operator=(const Taken&) = delete;
        Taken& operator=(Taken&&) = delete;

        PGconn* get() const { return connection_; }

        // Runs one statement with its parameters as text (nothing for NULL). Throws PostgresFailure unless
        // it ends as `expected`.
        PostgresResult run(std::string_view sql, const std::vector<std::optional<std::string>>& parameters = {},
                           ExecStatusType expected = PGRES_TUPLES_OK) const;
        // The same for parameters given as PQexecParams takes them.
        PostgresResult run(std::string_view sql, int count, const char* const* values, const int* lengths,
                           ExecStatusType expected) const;

    private:
        PostgresConnections* owner_;
        PGconn* connection_;
    };

    // `conninfo` in either of libpq's forms; nothing is connected yet.
    explicit PostgresConnections(std::string conninfo);
    ~PostgresConnections();
    PostgresConnections(const PostgresConnections&) = delete;
    PostgresConnections& operator=(const PostgresConnections&) = delete;

    // A connection that works as far as can be told without a round trip. Throws PostgresFailure.
    Taken take();

    // How many connections are idle and in use, and how many were opened to replace a broken one.
    ConnectionPoolFigures figures() const;

private:
    void giveBack(PGconn* connection);
    void dropBroken(PGconn* connection);

    const std::string conninfo_;
    mutable std::mutex mutex_;
    std::vector<PGconn*> idle_;
    long long inUse_ = 0;
    unsigned long long broken_ = 0; // found broken and not yet replaced
    unsigned long long reconnects_ = 0;
};

// What failed on `connection`, with the result's error where there is one.
PostgresFailure postgresFailure(PGconn* connection, const PGresult* result);
